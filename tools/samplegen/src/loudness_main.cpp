// earwise-loudness: the loudness of a recording as a listener meets it, for
// the sound check. Reads what SDL's disk driver writes (raw 32-bit float
// samples, mono, as the app mixes) and prints, after ITU-R BS.1770
// (libebur128): the integrated loudness, the true peak and the sample peak,
// of the whole recording or of a stretch of it.
//
//   earwise-loudness [--rate HZ] [--from SECONDS] [--to SECONDS] FILE.raw
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "samplegen/cli.h"
#include "samplegen/loudness.h"
#include "samplegen/pitch.h"

namespace sg = earwise::samplegen;

namespace {

struct Options {
  std::string file;
  int rate = 44100;
  double from = 0.0;
  double to = -1.0;  // to the end
};

void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: earwise-loudness [--rate HZ] [--from SECONDS] [--to SECONDS] FILE.raw\n"
               "       earwise-loudness --help | --version\n"
               "Prints the loudness (BS.1770, LUFS), true peak (dBTP) and sample peak (dBFS) of a mono\n"
               "recording of raw 32-bit float samples, as SDL's disk audio driver writes them.\n");
}

double number(const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value) || value < 0) {
    usage(stderr);
    std::exit(2);
  }
  return value;
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    sg::answerHelpOrVersion(arg, "earwise-loudness", usage);
    if (arg == "--rate" && i + 1 < argc) {
      options.rate = static_cast<int>(number(argv[++i]));
    } else if (arg == "--from" && i + 1 < argc) {
      options.from = number(argv[++i]);
    } else if (arg == "--to" && i + 1 < argc) {
      options.to = number(argv[++i]);
    } else if (!arg.starts_with("-") && options.file.empty()) {
      options.file = arg;
    } else {
      usage(stderr);
      std::exit(2);
    }
  }
  if (options.file.empty() || options.rate < 8000 || (options.to >= 0 && options.to <= options.from)) {
    usage(stderr);
    std::exit(2);
  }
  return options;
}

std::vector<float> readRaw(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::copy_n(bytes.data(), samples.size() * sizeof(float), reinterpret_cast<char*>(samples.data()));
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  try {
    const std::vector<float> all = readRaw(options.file);
    const auto first = std::min(all.size(), static_cast<std::size_t>(std::lround(options.from * options.rate)));
    auto last = all.size();
    if (options.to >= 0) last = std::min(last, static_cast<std::size_t>(std::lround(options.to * options.rate)));
    const std::span<const float> stretch(all.data() + first, last - first);
    const double seconds = static_cast<double>(stretch.size()) / options.rate;
    // The whole stretch counts, however long (the gate leaves out its silences).
    const double lufs = sg::loudnessLufs(stretch, options.rate, seconds + 1.0);
    std::printf("%.2f s: loudness %.2f LUFS, true peak %.2f dBTP, sample peak %.2f dBFS\n", seconds, lufs,
                stretch.empty() ? -INFINITY : sg::toDb(sg::truePeak(stretch, options.rate)),
                stretch.empty() ? -INFINITY : sg::toDb(sg::peakAbs(stretch)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "earwise-loudness: %s\n", e.what());
    return 1;
  }
  return 0;
}
