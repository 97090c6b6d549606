// Chord names measured with the font the desktop draws them in, against the
// buttons and the countdown ring that show them: every name of every day,
// in both spellings, fits without touching a pill's rounded ends.
#include <gtest/gtest.h>

#include <SDL2/SDL_ttf.h>

#include <map>
#include <string>

#include "chord_lesson_test_support.h"
#include "host/text/fonts.h"

namespace earwise::test {
namespace {

// Room kept free at each end of a pill button, and around a name in the ring.
constexpr int kButtonEndRoom = 14;
constexpr int kRingRoom = 10;

class ChordLabelFitTest : public ChordLessonFixture {
 protected:
  void SetUp() override {
    ChordLessonFixture::SetUp();
    ASSERT_EQ(TTF_Init(), 0);
    boldFile_ = FindFontFile("DejaVu Sans", true);
    ASSERT_FALSE(boldFile_.empty()) << "DejaVu Sans Bold through fontconfig";
  }
  void TearDown() override {
    for (auto& [size, font] : fonts_) TTF_CloseFont(font);
    TTF_Quit();
    KeybordNote::keyboardNoteFlat = false;
  }
  int Width(const std::string& text, float size) {
    TTF_Font*& font = fonts_[static_cast<int>(size)];
    if (!font) font = TTF_OpenFont(boldFile_.c_str(), static_cast<int>(size));
    int w = 0, h = 0;
    TTF_SizeUTF8(font, text.c_str(), &w, &h);
    return w;
  }
  // Every chord a panel's button can be asked to name: the label it shows
  // now, or on a quiz's answer panel any chord of the day.
  void ExpectPanelFits(View* panel, const std::vector<int>& quizChords) {
    for (int b = 0; View* button = panel->Find("Chord" + std::to_string(b)); ++b) {
      if (!button->activeSelf()) continue;
      const float room = button->Size().x - 2 * kButtonEndRoom;
      const Label& label = *button->FindDescendant("Chord" + std::to_string(b) + "-Text")->label;
      std::vector<std::string> names;
      if (label.text != "?") names.push_back(label.text);
      for (int chord : quizChords) names.push_back(Name(chord));
      for (const std::string& name : names) {
        const float size = quizChords.empty() ? label.fontSize : LessonChordManager::ChordButtonFontSize(name);
        EXPECT_LE(Width(name, size), room) << panel->name << "/" << button->name << " \"" << name << "\" at " << size;
      }
    }
  }

  std::string boldFile_;
  std::map<int, TTF_Font*> fonts_;
};

TEST_F(ChordLabelFitTest, EveryDaysChordNamesFitTheirButtonsInBothSpellings) {
  const char* panels[] = {"2ChordIntroPanel",  "3ChordIntroPanel",     "4ChordIntroPanel",     "5ChordIntroPanel",
                          "12ChordIntroPanel", "3ChordIntroPanelTest", "4ChordIntroPanelTest", "5ChordIntroPanelTest"};
  for (bool flat : {false, true}) {
    KeybordNote::keyboardNoteFlat = flat;
    for (int day = 0; day < static_cast<int>(data().lessonChordData.lessonInfo.size()); ++day) {
      SCOPED_TRACE(std::string(flat ? "flat" : "sharp") + ", day " + std::to_string(day));
      LessonChordManager& lesson = Open(day);
      for (const char* name : panels) {
        View* panel = Find(name);
        if (!panel->activeSelf()) continue;
        const bool drawn = lesson.isQuiz && std::string(name) == "5ChordIntroPanelTest";
        ExpectPanelFits(panel, drawn ? lesson.chordDataUnShuffle : std::vector<int>{});
      }
      host().scene().DestroyNow(&lesson.view());
    }
  }
}

TEST_F(ChordLabelFitTest, EveryChordNameFitsInsideTheCountdownRing) {
  LessonChordManager& lesson = Open(0);
  View* label = lesson.questionText.get();
  const float room = label->Size().x - 2 * kRingRoom;
  for (bool flat : {false, true}) {
    KeybordNote::keyboardNoteFlat = flat;
    for (int chord = 0; chord < 60; ++chord) {
      const std::string name = Name(chord);
      EXPECT_LE(Width(name, LessonChordManager::RingChordFontSize(name)), room) << name;
    }
  }
}

}  // namespace
}  // namespace earwise::test
