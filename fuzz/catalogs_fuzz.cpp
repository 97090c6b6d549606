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
#include <vector>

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
  static const char* const names[5] = {kLessonDataResource, kQuizDataResource, kLessonChordDataResource,
                                       kQuizChordDataResource, kChordDataResource};
  // The shipped catalogs, decoded once; each input replaces one of them.
  static const Catalogs shipped = [] {
    std::vector<std::string> problems;
    Catalogs decoded = DecodeCatalogs(Shipped(names[0]), Shipped(names[1]), Shipped(names[2]), Shipped(names[3]),
                                      Shipped(names[4]), problems);
    if (!problems.empty() || !CheckCatalogs(decoded).empty()) std::abort();
    return decoded;
  }();
  if (size == 0) return 0;
  const size_t which = data[0] % 5;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string texts[5] = {"{}", "{}", "{}", "{}", "{}"};
  texts[which] = text;

  std::vector<std::string> problems;
  const Catalogs decoded = DecodeCatalogs(texts[0], texts[1], texts[2], texts[3], texts[4], problems);
  const std::string own = std::string(names[which]) + ":";
  bool readable = true;
  for (const auto& problem : problems) readable = readable && problem.rfind(own, 0) != 0;
  if (readable) {
    Catalogs catalogs = shipped;
    switch (which) {
      case 0:
        catalogs.lessonData = decoded.lessonData;
        break;
      case 1:
        catalogs.quizData = decoded.quizData;
        break;
      case 2:
        catalogs.lessonChordData = decoded.lessonChordData;
        break;
      case 3:
        catalogs.quizChordData = decoded.quizChordData;
        break;
      default:
        catalogs.chordData = decoded.chordData;
        break;
    }
    if (CheckCatalogs(catalogs).empty() &&
        (catalogs.lessonData.lessonInfo.size() < 43 || catalogs.lessonChordData.lessonInfo.size() < 42))
      std::abort();
  }
  if (which == 4) {
    try {
      (void)ParseChordCatalog(text);
    } catch (const ChordCatalogError&) {
    }
  }
  return 0;
}
