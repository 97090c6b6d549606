/*
 * Checks the shipped course catalogs and the errors that a broken one produces. Catalog text goes
 * through DecodeCatalogs, which adds its problems to a list, and the decoded result through
 * CheckCatalogs, which returns the rules it breaks; LoadCatalogs works from a Resources folder and
 * throws CatalogError instead. The first tests hold the shipped files against the checker, the
 * planned course and a full play-through with DataManager. The later ones break a copy, in memory
 * or in a temporary folder, and look for the catalog, entry and field in the message. The shipped
 * files themselves are only read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <unistd.h>

#include "core/catalogs.h"
#include "core/progression.h"
#include "core_test_support.h"
#include "platform/resources.h"

namespace earwise {
namespace {

// Built at the first call and shared by all tests in this program. The path is fixed when the
// tests are compiled, so they read the resources of the source tree.
const Resources& Shipped() {
  static Resources resources(EARWISE_SOURCE_RESOURCES);
  return resources;
}

// The name is given without its .json ending and must exist, because the result is dereferenced
// without a check.
std::string Text(const char* name) { return *Shipped().ReadText(name); }

// An empty list gives an empty string, so comparing with "" passes when there are no problems and
// otherwise prints each of them on its own line.
std::string Problems(const std::vector<std::string>& problems) {
  std::string s;
  for (const auto& p : problems) s += p + "\n";
  return s;
}

// Decoding and checking are run apart first so that a failure shows its problem lines.
// LoadCatalogs then takes the route through the resource folder.
TEST(ShippedCatalogs, PassEveryCheck) {
  std::vector<std::string> problems;
  Catalogs c = DecodeCatalogs(Text("lessonData"), Text("quizData"), Text("lessonChordData"), Text("quizChordData"),
                              Text("ChordData"), problems);
  EXPECT_EQ(Problems(problems), "");
  EXPECT_EQ(Problems(CheckCatalogs(c)), "");
  EXPECT_NO_THROW(LoadCatalogs(Shipped()));
}

// Octaves heard on a note day, by the screen that plays it: the lesson
// screen for lessons, the game for quizzes. Each screen has its own day list.
int OctavesHeard(int day, bool quiz) {
  // Both ends of a range are included, so {20, 20} is the single day 20.
  auto in = [day](std::initializer_list<std::pair<int, int>> ranges) {
    return std::any_of(ranges.begin(), ranges.end(), [day](auto r) { return day >= r.first && day <= r.second; });
  };
  // The two lists differ only at days 20 and 21 and at 41 and 42. Day 20 gives two octaves as a
  // lesson but one as a quiz, so changing the type of such a day also changes what is heard.
  if (!quiz) {
    if (in({{7, 12}, {20, 20}, {28, 30}})) return 2;
    if (in({{13, 17}, {31, 38}, {41, 41}})) return 3;
  } else {
    if (in({{7, 12}, {21, 21}, {28, 30}})) return 2;
    if (in({{13, 17}, {31, 38}, {42, 42}})) return 3;
  }
  return 1;
}

TEST(ShippedCatalogs, TheNoteCourseGrowsItsNotesThenItsOctaves) {
  const Catalogs c = LoadCatalogs(Shipped());
  const auto& info = c.lessonData.lessonInfo;
  // Planned octave sections: white keys in one octave, then in two and three;
  // black keys from day 22, mixed in octaves from day 28; a final review.
  const int planned[43] = {1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 1, 1, 2, 2,
                           1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 1, 1, 3, 3};
  std::set<std::string> taught;
  for (int d = 0; d < 43; ++d) {
    SCOPED_TRACE("day " + std::to_string(d) + " " + info[d].name);
    const bool quiz = info[d].type == "quiz";
    EXPECT_EQ(OctavesHeard(d, quiz), planned[d]);
    const auto notes = SplitAtSpaces(info[d].notes);
    // A black key is spelled with two characters, such as "Db", and a white key with one.
    const bool black = std::any_of(notes.begin(), notes.end(), [](const std::string& n) { return n.size() == 2; });
    // The comparison works both ways: no black key before day 22, and at least one on every day
    // from 22 on.
    EXPECT_EQ(black, d >= 22) << "black keys arrive on day 22";
    // This has to run before the day's notes are added to the set, or a quiz would count its own
    // notes as taught.
    if (quiz) {
      for (const auto& n : notes) EXPECT_TRUE(taught.count(n)) << n << " is asked before it was taught";
    }
    taught.insert(notes.begin(), notes.end());
  }
  EXPECT_EQ(taught.size(), 12u);
  EXPECT_EQ(info[0].notes, "C G");
}

// Playing through the real rules, not the checker's copy of the walk.
TEST(ShippedCatalogs, EveryEntryOpensWhenTheTracksArePlayed) {
  test::CoreApp app;
  DataManager& dm = app.Start();
  // Each round plays the newest open entry with two stars. Opening one entry per round takes 42
  // rounds from day 0, and the guard of 100 makes a stuck track fail below instead of looping
  // forever.
  for (int guard = 0; guard < 100 && dm.scoreData.currentUnlock < 42; ++guard)
    dm.UpdateScore(dm.scoreData.currentUnlock, 2);
  EXPECT_EQ(dm.scoreData.currentUnlock, 42) << "two stars per note entry open the whole note track";

  // A chord day is open either from the start, marked by "-1" in needQuiz, or once it is in
  // unlockList. The list is read again at each call because UpdateScoreChord can lengthen it.
  auto open = [&](int d) {
    const auto& list = dm.scoreChordData.unlockList;
    return dm.quizChordData.needQuiz[d] == "-1" || std::find(list.begin(), list.end(), d) != list.end();
  };
  // Raising the stars from 1 to 3 gives each day up to three improvements, which matters because
  // an improvement is what opens waiting days. The 42 rounds let a day opened late in one round
  // open others in the next, and max keeps a replay from handing in fewer stars than the day
  // already has.
  for (int stars = 1; stars <= 3; ++stars)
    for (int round = 0; round < 42; ++round)
      for (int d = 0; d < 42; ++d)
        if (open(d)) dm.UpdateScoreChord(d, std::max(stars, dm.scoreChordData.score[d]));
  // Names each day that stayed closed, not just the first.
  for (int d = 0; d < 42; ++d) EXPECT_TRUE(open(d)) << "chord day " << d;
}

// Each case breaks one rule of the shipped catalogs and names what the error
// must point at.
TEST(CatalogCheck, NamesTheFileTheEntryAndTheField) {
  // Each row changes the parsed shipped catalogs and lists fragments of the message it must cause.
  // Several sit just past a limit: 4294967306 is 2^32 + 10 and would turn into the allowed 10 if
  // it were cut to 32 bits, a title of 41 characters is refused, and the entry loop stops at 1001
  // where 1000 are read.
  struct Case {
    const char* what;
    std::function<void(Json& lessons, Json& quiz, Json& chordLessons, Json& chordQuiz, Json& chords)> breakIt;
    std::vector<std::string> expected;  // all in one problem line
  } cases[] = {
      {"double space",
       [](Json& l, Json&, Json&, Json&, Json&) { l["lessonInfo"][3]["notes"] = "C  D"; },
       {"lessonData: entry 3", "notes:"}},
      {"unknown note",
       [](Json& l, Json&, Json&, Json&, Json&) { l["lessonInfo"][4]["notes"] = "E G H"; },
       {"lessonData: entry 4", "notes:"}},
      {"one note twice",
       [](Json& l, Json&, Json&, Json&, Json&) { l["lessonInfo"][0]["notes"] = "C C"; },
       {"lessonData: entry 0", "notes:"}},
      {"a quiz of six",
       [](Json& l, Json&, Json&, Json&, Json&) { l["lessonInfo"][3]["questionAmount"] = 6; },
       {"lessonData: entry 3", "questionAmount:", "5, 7, 8 or 10"}},
      {"a missing field",
       [](Json& l, Json&, Json&, Json&, Json&) { l["lessonInfo"][2].erase("notes"); },
       {"lessonData: entry 2", "\"notes\" is missing"}},
      {"42 note entries",
       [](Json& l, Json&, Json&, Json&, Json&) { l["lessonInfo"].erase(42); },
       {"lessonData: lessonInfo: expected 43 entries"}},
      {"a one-letter marker",
       [](Json& l, Json&, Json&, Json&, Json&) { l["lessonInfo"][5]["explainText"] = "play [C ] now"; },
       {"lessonData: entry 5", "explainText:"}},
      // A black key written out shows "Db" in both spellings.
      {"a black key left bare",
       [](Json&, Json&, Json& cl, Json&, Json&) {
         // Only the first Eb is at fault, at character 0. The second stands in brackets and is
         // accepted, so the message has to point at the bare one.
         cl["lessonInfo"][26]["explainText"] = "Eb major is bright, [Eb] minor is dark.";
       },
       {"lessonChordData: entry 26", "explainText:", "\"Eb\" at character 0", "[Eb]"}},
      {"a black key left bare at the end, sharp",
       [](Json& l, Json&, Json&, Json&, Json&) { l["lessonInfo"][24]["explainText"] = "Now the black key C#"; },
       {"lessonData: entry 24", "explainText:", "\"C#\"", "[Db]"}},
      {"an octave quiz where the game plays one octave",
       [](Json& l, Json&, Json&, Json&, Json&) { l["lessonInfo"][20]["type"] = "quiz"; },
       {"lessonData: entry 20", "type:"}},
      {"a count that wraps to 10",
       [](Json& l, Json&, Json&, Json&, Json&) { l["lessonInfo"][3]["questionAmount"] = 4294967306ULL; },
       {"lessonData: entry 3", "\"questionAmount\" must be an integer that fits an int"}},
      {"a fractional count",
       [](Json& l, Json&, Json&, Json&, Json&) { l["lessonInfo"][3]["questionAmount"] = 10.0; },
       {"lessonData: entry 3", "\"questionAmount\" must be an integer"}},
      // Counts and lengths no screen can show: refused at start, not met
      // as a lesson that grows without end.
      {"a billion questions",
       [](Json& l, Json&, Json&, Json&, Json&) { l["lessonInfo"][0]["questionAmount"] = 1000000000; },
       {"lessonData: entry 0", "questionAmount:", "1000000000 is outside 1 to 99"}},
      {"a billion chord questions",
       [](Json&, Json&, Json& cl, Json&, Json&) { cl["lessonInfo"][2]["questionAmount"] = 1000000000; },
       {"lessonChordData: entry 2", "questionAmount:", "outside 1 to 99"}},
      {"a title of twenty thousand characters",
       [](Json& l, Json&, Json&, Json&, Json&) { l["lessonInfo"][1]["name"] = std::string(20000, 'A'); },
       {"lessonData: entry 1 (\"AAAAA", "...\")", "name:", "20000 characters long"}},
      {"an introduction of a megabyte",
       [](Json& l, Json&, Json&, Json&, Json&) { l["lessonInfo"][6]["explainText"] = std::string(1 << 20, 'x'); },
       {"lessonData: entry 6", "explainText:", "at most 500"}},
      {"a long sharp title",
       [](Json&, Json&, Json& cl, Json&, Json&) { cl["lessonInfo"][3]["name2"] = std::string(41, 'G'); },
       {"lessonChordData: entry 3", "name2:", "41 characters long"}},
      {"a thousand and one entries",
       [](Json& l, Json&, Json&, Json&, Json&) {
         while (l["lessonInfo"].size() <= kMaxCatalogEntries) l["lessonInfo"].push_back(l["lessonInfo"][0]);
       },
       {"lessonData: field \"lessonInfo\" has 1001 entries; at most 1000 are read"}},
      {"stars as true",
       [](Json&, Json& q, Json&, Json&, Json&) { q["needStarAmount"][3] = true; },
       {"quizData: entry 3", "\"needStarAmount\" must be an integer"}},
      {"stars out of reach",
       [](Json&, Json& q, Json&, Json&, Json&) { q["needStarAmount"][3] = 7; },
       {"quizData: entry 3", "needStarAmount:"}},
      {"two chords",
       [](Json&, Json&, Json& cl, Json&, Json&) { cl["lessonInfo"][0]["chordOrders"] = "0 1"; },
       {"lessonChordData: entry 0", "chordOrders:"}},
      {"a chord past the list",
       [](Json&, Json&, Json& cl, Json&, Json&) { cl["lessonInfo"][1]["chordOrders"] = "0 1 60"; },
       {"lessonChordData: entry 1", "chordOrders:"}},
      {"a quiz that is not whole blocks",
       [](Json&, Json&, Json& cl, Json&, Json&) { cl["lessonInfo"][9]["chordOrders"] = "0 1 2 3 4 21 22 23 24 20"; },
       {"lessonChordData: entry 9", "chordOrders:"}},
      // Found by fuzzing: quiz 9 names day 5, whose chord list is empty; the
      // check read the first of no chords.
      {"a day without chords that a quiz names",
       [](Json&, Json&, Json& cl, Json&, Json&) { cl["lessonInfo"][5]["chordOrders"] = ""; },
       {"lessonChordData: entry 5", "chordOrders:"}},
      {"a word with a b",
       [](Json&, Json&, Json& cl, Json&, Json&) { cl["lessonInfo"][2]["name"] = "C basics"; },
       {"lessonChordData: entry 2", "name:"}},
      {"a sharp title left flat",
       [](Json&, Json&, Json& cl, Json&, Json&) { cl["lessonInfo"][24]["name2"] = "Db Major Minor Sus4"; },
       {"lessonChordData: entry 24", "name2:", "C# Major Minor Sus4"}},
      {"a title not starting with its root",
       [](Json&, Json&, Json& cl, Json&, Json&) {
         // Both spellings of the title are changed together, so the row breaks the rule about the
         // root and not the match between name and name2.
         cl["lessonInfo"][3]["name"] = cl["lessonInfo"][3]["name2"] = "Major G";
       },
       {"lessonChordData: entry 3", "name:"}},
      {"a black root too early",
       [](Json&, Json&, Json& cl, Json&, Json&) { cl["lessonInfo"][21]["chordOrders"] = "0 5 10 15 35"; },
       {"lessonChordData: entry 21", "chordOrders:"}},
      {"a later day",
       [](Json&, Json&, Json&, Json& cq, Json&) { cq["needQuiz"][3] = "5"; },
       {"quizChordData: entry 3", "needQuiz:"}},
      {"a quiz naming itself",
       [](Json&, Json&, Json&, Json& cq, Json&) { cq["needQuiz"][9] = "2 9"; },
       {"quizChordData: entry 9", "needQuiz:"}},
      {"a quiz naming an open day",
       [](Json&, Json&, Json&, Json& cq, Json&) { cq["needQuiz"][9] = "0 5"; },
       {"quizChordData: entry 9", "needQuiz:", "open from the start"}},
      {"four lessons waiting on three improvements",
       [](Json&, Json&, Json&, Json& cq, Json&) {
         // Days 1 to 4 all wait on day 0, which can improve only three times, from none to three
         // stars. Those improvements open days 1, 2 and 3, so day 4 is the one reported as never
         // opening.
         cq["needQuiz"][1] = cq["needQuiz"][2] = cq["needQuiz"][3] = cq["needQuiz"][4] = "0";
       },
       {"quizChordData: entry 4", "never opens"}},
      {"a final that skips a quiz",
       [](Json&, Json&, Json&, Json& cq, Json&) { cq["needQuiz"][41] = "9 16 23 30 39"; },
       {"quizChordData: entry 41", "every earlier quiz"}},
      {"a chord spelled wrong",
       [](Json&, Json&, Json&, Json&, Json& ch) { ch["chordInfo"][7]["notes"] = "D Gb A"; },
       {"ChordData: entry 7", "notes:"}},
      {"a chord out of place",
       [](Json&, Json&, Json&, Json&, Json& ch) { ch["chordInfo"][5]["name"] = "Dm"; },
       {"ChordData: entry 5", "name:"}},
      {"a chord too low",
       [](Json&, Json&, Json&, Json&, Json& ch) { ch["chordInfo"][0]["notes"] = "-C -E -G"; },
       {"ChordData: entry 0", "notes:"}},
      {"59 chords",
       [](Json&, Json&, Json&, Json&, Json& ch) { ch["chordInfo"].erase(59); },
       {"ChordData: chordInfo: expected 60"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The catalogs are parsed anew for each case, so one case's damage does not carry over into
    // the next.
    Json l = *ParseJson(Text("lessonData")), q = *ParseJson(Text("quizData")), cl = *ParseJson(Text("lessonChordData")),
         cq = *ParseJson(Text("quizChordData")), ch = *ParseJson(Text("ChordData"));
    c.breakIt(l, q, cl, cq, ch);
    std::vector<std::string> problems;
    // The changed JSON is turned back into text so that it takes the same way through the decoder
    // as a file would.
    const Catalogs catalogs = DecodeCatalogs(l.dump(), q.dump(), cl.dump(), cq.dump(), ch.dump(), problems);
    // The rules are checked only when decoding found nothing, since they need a fully decoded set.
    // A row may therefore expect a message from either stage.
    if (problems.empty()) problems = CheckCatalogs(catalogs);
    // One problem line must contain all the fragments. Fragments spread over several lines do not
    // count, while extra problem lines are allowed because one change can break more than one
    // rule.
    const bool found = std::any_of(problems.begin(), problems.end(), [&](const std::string& p) {
      return std::all_of(c.expected.begin(), c.expected.end(),
                         [&](const std::string& e) { return p.find(e) != std::string::npos; });
    });
    EXPECT_TRUE(found) << Problems(problems);
  }
}

// A broken or missing catalog stops the start with the problem in the log.
TEST(CatalogCheck, StartUpStopsOnABrokenCatalog) {
  // The process id keeps test programs that run at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("earwise-catalogs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const char* name : {"lessonData", "quizData", "lessonChordData", "quizChordData", "ChordData"})
    std::ofstream(dir / (std::string(name) + ".json")) << Text(name);
  // Replaces the good copy written just before with JSON that ends inside its array. The stream is
  // a temporary, so the file is closed and complete at the end of the statement.
  std::ofstream(dir / "quizChordData.json") << "{\"needQuiz\": [";
  {
    // The block ends the host's life before the folder is changed for the second half of the test.
    HeadlessHost host{HeadlessHost::Options{.resources = dir}};
    RegisterCoreComponents(host.registry());
    View* root = host.scene().CreateRoot("Start");
    // The catalogs are loaded while the component is being added, so the error comes out of
    // AddComponent itself.
    EXPECT_THROW(root->AddComponent<DataManager>(), CatalogError);
    // Stops here when nothing was logged, because front() on an empty list is undefined.
    ASSERT_FALSE(host.log().errors.empty());
    EXPECT_EQ(host.log().errors.front(), "quizChordData: the text is not valid JSON");
  }
  // quizChordData is still broken at this point, so the error may hold more than one problem. That
  // is why the text below is searched for and not compared whole.
  std::filesystem::remove(dir / "ChordData.json");
  try {
    LoadCatalogs(Resources(dir));
    // Reached only when nothing was thrown. The try block is used instead of EXPECT_THROW because
    // the message has to be read.
    ADD_FAILURE() << "no error";
  } catch (const CatalogError& e) {
    EXPECT_NE(std::string(e.what()).find("ChordData: the resource is missing"), std::string::npos) << e.what();
  }
  std::filesystem::remove_all(dir);
}

// A catalog that is there but is no file of text stops the start saying
// what it is, not with an allocation failure that names nothing.
TEST(CatalogCheck, ACatalogThatIsAFolderOrTooLargeSaysSo) {
  const auto dir = std::filesystem::temp_directory_path() / ("earwise-odd-catalogs-" + std::to_string(::getpid()));
  // make receives the path of lessonData.json and puts something unusable there. The large file is
  // 5 << 20 = 5242880 spaces, above the limit of 4 MiB, which is 4194304 bytes.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* says;
  } cases[] = {
      {"a folder", [](const std::filesystem::path& f) { std::filesystem::create_directories(f); },
       "lessonData.json is a folder, not a file"},
      {"too large", [](const std::filesystem::path& f) { std::ofstream(f) << std::string(5 << 20, ' '); },
       "lessonData.json is larger than 4 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case because the first one leaves a folder named lessonData.json, and a
    // file could not be written at that path.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The other four catalogs are good copies, so the single problem expected below can only come
    // from lessonData.
    for (const char* name : {"quizData", "lessonChordData", "quizChordData", "ChordData"})
      std::ofstream(dir / (std::string(name) + ".json")) << Text(name);
    c.make(dir / "lessonData.json");
    try {
      LoadCatalogs(Resources(dir));
      ADD_FAILURE() << "no error";
    } catch (const CatalogError& e) {
      // Checked before the entries are indexed. Exactly one problem also means that the unusable
      // file is not reported a second time as bad JSON or as missing entries.
      ASSERT_EQ(e.problems().size(), 1u) << e.what();
      // rfind with position 0 matches only at the start of the text, so the line has to begin with
      // the catalog's name.
      EXPECT_EQ(e.problems()[0].rfind("lessonData: ", 0), 0u) << e.what();
      EXPECT_NE(e.problems()[0].find(c.says), std::string::npos) << e.what();
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace earwise
