/*
 * Tells PNG from JPEG by the first bytes and hands the data to libpng or libjpeg, reading just the
 * header for Info and the whole picture for DecodeRgba, as 8-bit RGBA without padding between
 * rows; EncodePng goes the other way. One Budget travels through each decode and reaches the
 * callbacks by pointers the libraries carry, so they can stop it midway. A library error leaves
 * through longjmp to the setjmp in ReadPng, ReadJpeg or EncodePng, which destroys the library's
 * structs and returns false.
 */
#include "picture_codecs.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace earwise::net::codecs {

namespace {

// A JPEG with more scans than this is not a photo: each scan runs over the
// whole picture, and a small file can hold thousands.
constexpr int kMostScans = 100;

bool IsPng(const std::string& b) {
  return b.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(b.data()), 0, 8) == 0;
}
bool IsJpeg(const std::string& b) {
  return b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8 &&
         static_cast<unsigned char>(b[2]) == 0xFF;
}

bool Cancelled(const Budget& budget) { return budget.cancelled && budget.cancelled->load(); }

// ---- libpng ---------------------------------------------------------------------------------

struct PngSource {
  const std::string* bytes;
  size_t at = 0;
  Budget* budget;
};

// Each block carries its size in front, so a free gives it back to the budget.
constexpr size_t kHeader = 16;

png_voidp PngAllocate(png_structp png, png_alloc_size_t size) {
  auto* budget = static_cast<Budget*>(png_get_mem_ptr(png));
  // A refusal is a null return, which libpng treats as out of memory. Only the requested size is
  // counted, not the kHeader bytes in front.
  if (!budget || Cancelled(*budget) || size > budget->bytesLeft) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  budget->bytesLeft -= size;
  return block + kHeader;
}

void PngRelease(png_structp png, png_voidp pointer) {
  if (!pointer) return;
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  png_alloc_size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  if (auto* budget = static_cast<Budget*>(png_get_mem_ptr(png))) budget->bytesLeft += size;
  std::free(block);
}

void PngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (Cancelled(*source->budget)) png_error(png, "cancelled");
  // With 100 bytes and at = 90, a request for 16 exceeds the 10 left and fails. png_error does not
  // return, so the copy below stays inside the file and at never passes its size.
  if (length > source->bytes->size() - source->at) png_error(png, "cut short");
  std::memcpy(out, source->bytes->data() + source->at, length);
  source->at += length;
}

// libpng requires that its error handler never returns, so this jumps to the setjmp in ReadPng or
// EncodePng.
void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngQuiet(png_structp, png_const_charp) {}

void PngRow(png_structp png, png_uint_32, int) {
  if (Cancelled(*static_cast<PngSource*>(png_get_io_ptr(png))->budget)) png_error(png, "cancelled");
}

// Reads the header, and with `rgba` the whole picture. No object with a
// destructor lives in this frame: an error jumps back to the setjmp.
bool ReadPng(const std::string& bytes, Budget& budget, int& width, int& height, std::vector<unsigned char>* rgba) {
  PngSource source{&bytes, 0, &budget};
  png_structp png =
      png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet, &budget, PngAllocate, PngRelease);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // png_create_info_struct reports failure by null, not by a jump, so it can run before the
  // setjmp. Neither png nor info changes between the setjmp and a jump, so both can still be used
  // for the clean-up.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, PngRead);
  png_set_read_status_fn(png, PngRow);
  png_set_user_limits(png, static_cast<png_uint_32>(budget.maxSide), static_cast<png_uint_32>(budget.maxSide));
  png_set_chunk_malloc_max(png, 1 << 20);
  png_set_chunk_cache_max(png, 64);
  png_read_info(png, info);
  width = static_cast<int>(png_get_image_width(png, info));
  height = static_cast<int>(png_get_image_height(png, info));
  if (!rgba) {
    png_destroy_read_struct(&png, &info, nullptr);
    return width > 0 && height > 0;
  }
  // Whatever the file's kind of pixel: 8-bit RGBA.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  // Fills in opaque alpha only where the file has none; transparency that png_set_expand made from
  // a tRNS chunk is kept.
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // Seven passes for an interlaced file, otherwise one. It must be asked before
  // png_read_update_info, and each pass adds pixels to the rows of the last, so all passes share
  // one buffer.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t stride = static_cast<size_t>(width) * 4;
  // png_read_row writes rowbytes bytes, so a row longer than the stride would run into its
  // neighbour or past the end. A 2048 by 2048 picture has a stride of 8192 and needs 16777216
  // bytes.
  if (png_get_rowbytes(png, info) != stride || stride * static_cast<size_t>(height) > budget.bytesLeft)
    png_error(png, "too large");
  budget.bytesLeft -= stride * static_cast<size_t>(height);
  rgba->assign(stride * static_cast<size_t>(height), 0);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < height; ++y) png_read_row(png, rgba->data() + stride * static_cast<size_t>(y), nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// ---- libjpeg --------------------------------------------------------------------------------

struct JpegErrors {
  // Must stay first: JpegFail casts the jpeg_error_mgr pointer back to JpegErrors.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

struct JpegProgress {
  // Must stay first, for the cast in JpegStep.
  jpeg_progress_mgr manager;
  Budget* budget;
};

void JpegFail(j_common_ptr jpeg) { std::longjmp(reinterpret_cast<JpegErrors*>(jpeg->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}
void JpegSilent(j_common_ptr) {}

void JpegStep(j_common_ptr jpeg) {
  auto* progress = reinterpret_cast<JpegProgress*>(jpeg->progress);
  // input_scan_number exists only in the decompress struct, hence the test before the cast. Scan
  // 100 passes and scan 101 ends the decode.
  const bool tooManyScans =
      !jpeg->is_decompressor ? false : reinterpret_cast<j_decompress_ptr>(jpeg)->input_scan_number > kMostScans;
  if (Cancelled(*progress->budget) || tooManyScans) JpegFail(jpeg);
}

bool ReadJpeg(const std::string& bytes, Budget& budget, int& width, int& height, std::vector<unsigned char>* rgba) {
  jpeg_decompress_struct jpeg;
  JpegErrors errors;
  JpegProgress progress;
  jpeg.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JpegFail;
  errors.manager.emit_message = JpegQuiet;
  errors.manager.output_message = JpegSilent;
  progress.manager.progress_monitor = JpegStep;
  progress.budget = &budget;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&jpeg);
    return false;
  }
  jpeg_create_decompress(&jpeg);
  // jpeg_create_decompress clears the struct but keeps err, so the memory limit and progress are
  // set only after it.
  jpeg.mem->max_memory_to_use = static_cast<long>(budget.bytesLeft);
  jpeg.progress = &progress.manager;
  jpeg_mem_src(&jpeg, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&jpeg, TRUE);
  width = static_cast<int>(jpeg.image_width);
  height = static_cast<int>(jpeg.image_height);
  // libjpeg is given no side limit, so decoding checks it here, before jpeg_start_decompress
  // allocates for the picture. A header-only read skips the limit and needs just positive sides.
  if (!rgba || width <= 0 || height <= 0 || width > budget.maxSide || height > budget.maxSide) {
    jpeg_destroy_decompress(&jpeg);
    return !rgba && width > 0 && height > 0;
  }
  jpeg.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&jpeg);
  const size_t stride = static_cast<size_t>(width) * 4;
  if (jpeg.output_components != 4 || static_cast<int>(jpeg.output_width) != width ||
      stride * static_cast<size_t>(height) > budget.bytesLeft)
    JpegFail(reinterpret_cast<j_common_ptr>(&jpeg));
  budget.bytesLeft -= stride * static_cast<size_t>(height);
  rgba->assign(stride * static_cast<size_t>(height), 0);
  while (jpeg.output_scanline < jpeg.output_height) {
    JSAMPROW row = rgba->data() + stride * jpeg.output_scanline;
    // jpeg_read_scanlines advances output_scanline, which moves the loop on; a call that yields no
    // row would repeat forever, so it fails instead.
    if (jpeg_read_scanlines(&jpeg, &row, 1) != 1) JpegFail(reinterpret_cast<j_common_ptr>(&jpeg));
  }
  jpeg_destroy_decompress(&jpeg);
  return true;
}

// ---- writing --------------------------------------------------------------------------------

void PngAppend(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
// Given so that libpng does not fall back to its own flush, which expects a FILE.
void PngFlush(png_structp) {}

}  // namespace

bool Info(const std::string& bytes, int& width, int& height) {
  // A header needs a little memory and any side: the budget is checked on decoding.
  Budget header{1 << 30, 1 << 20, nullptr};
  if (IsPng(bytes)) return ReadPng(bytes, header, width, height, nullptr);
  if (IsJpeg(bytes)) return ReadJpeg(bytes, header, width, height, nullptr);
  return false;
}

// On success budget.bytesLeft stays reduced by the size of rgba, so a budget used again allows
// less. On failure width, height and rgba may already be written.
bool DecodeRgba(const std::string& bytes, Budget& budget, int& width, int& height, std::vector<unsigned char>& rgba) {
  if (IsPng(bytes)) return ReadPng(bytes, budget, width, height, &rgba);
  if (IsJpeg(bytes)) return ReadJpeg(bytes, budget, width, height, &rgba);
  return false;
}

bool EncodePng(const std::vector<unsigned char>& rgba, int width, int height, std::string& png) {
  png.clear();
  // The exact size keeps each row pointer below inside rgba: 2 by 2 pixels need 16 bytes.
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    return false;
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
  if (!writer) return false;
  png_infop info = png_create_info_struct(writer);
  if (!info || setjmp(png_jmpbuf(writer))) {
    png_destroy_write_struct(&writer, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(writer, &png, PngAppend, PngFlush);
  png_set_IHDR(writer, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer, info);
  for (int y = 0; y < height; ++y)
    png_write_row(writer, rgba.data() + static_cast<size_t>(width) * 4 * static_cast<size_t>(y));
  png_write_end(writer, nullptr);
  png_destroy_write_struct(&writer, &info);
  return true;
}

}  // namespace earwise::net::codecs
