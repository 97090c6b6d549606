// Catalog loading: the first byte picks which of the five catalogs the rest
// of the input replaces; the other four are the shipped ones. Decoding and
// checking must end in catalogs or in a list of problems, never in a crash;
// catalogs that pass the check must hold what the screens index.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/catalogs.h"
#include "music/chord.h"

#ifndef EARWISE_SOURCE_RESOURCES
#error "the fuzz target reads the shipped catalogs"
#endif

namespace {

using namespace earwise;

std::string Shipped(const char* name) {
  std::ifstream file(std::filesystem::path(EARWISE_SOURCE_RESOURCES) / (std::string(name) + ".json"));
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string shipped[5] = {Shipped(kLessonDataResource), Shipped(kQuizDataResource),
                                         Shipped(kLessonChordDataResource), Shipped(kQuizChordDataResource),
                                         Shipped(kChordDataResource)};
  if (size == 0) return 0;
  std::string texts[5] = {shipped[0], shipped[1], shipped[2], shipped[3], shipped[4]};
  const size_t which = data[0] % 5;
  texts[which].assign(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::string> problems;
  Catalogs catalogs = DecodeCatalogs(texts[0], texts[1], texts[2], texts[3], texts[4], problems);
  if (problems.empty() && CheckCatalogs(catalogs).empty()) {
    if (catalogs.lessonData.lessonInfo.size() < 43 || catalogs.lessonChordData.lessonInfo.size() < 42) std::abort();
  }
  try {
    (void)ParseChordCatalog(texts[4]);
  } catch (const ChordCatalogError&) {
  }
  return 0;
}
