// The day's chord set, the question order, the chord-button panels and the
// five drawn choices of a quiz question.
#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <string>

#include "core/data_manager.h"
#include "music/audio_manager.h"
#include "platform/services.h"
#include "platform/view.h"
#include "screens/chordlesson/lesson_chord_manager.h"
#include "screens/question_order.h"
#include "screens/screen_views.h"
#include "ui/color_helper.h"

namespace earwise {

namespace {

constexpr int kQuizChoices = 5;
// The twelve-button panel lists the major chord of every root in pitch
// order: the chord set's position read by each button "Chord0".."Chord11".
constexpr std::array<int, 12> kTwelveButtonPositions = {0, 35, 5, 40, 10, 15, 45, 20, 50, 25, 55, 30};
constexpr int kTwelveButtonLayoutFrom = 31;
// The chord sets of ten and fifteen chords show the first chord of each
// run of five.
constexpr std::array<int, 2> kTenChordPositions = {0, 5};
constexpr std::array<int, 3> kFifteenChordPositions = {0, 5, 10};

// The intro button whose chord the keyboards show is marked as chosen, so
// the lit keys read as that chord's.
void ShowChosenChordButton(View& chosen) {
  constexpr Color kInk = Color::FromBytes(43, 52, 64);
  constexpr Color kWhite{1, 1, 1, 1};
  if (!chosen.parent()) return;
  for (const auto& button : chosen.parent()->children()) {
    const bool on = button.get() == &chosen;
    if (button->image) button->image->color = on ? ColorHelper::BlueColor : ColorHelper::Grey3Color;
    if (View* label = FirstLabel(button.get())) label->label->color = on ? kWhite : kInk;
  }
}

View* ChordButton(const Ref<View>& panel, int button) {
  return panel ? panel->Find("Chord" + std::to_string(button)) : nullptr;
}

// Labels a chord button with its chord's name and binds its press to
// `press`, given the screen and the button while both live.
template <class Press>
void BindChordButton(LessonChordManager& screen, View* button, int chord, Press press) {
  if (!button) return;
  screen.SetupLabelChordText(button, chord);
  if (!button->button) return;
  Ref<LessonChordManager> self(&screen);
  Ref<View> pressed(button);
  button->button->SetAction([self, pressed, press] {
    if (self) press(*self, pressed);
  });
}

void Show(const Ref<View>& panel, bool shown) {
  if (panel) panel->SetActive(shown);
}

}  // namespace

bool LessonChordManager::ReadChordOrders(std::vector<int>& chords) const {
  chords.clear();
  const LessonChordInformation* entry = Entry();
  const AudioManager* audio = AudioManager::instance.get();
  if (!entry || !audio) return false;
  const std::string& text = entry->chordOrders;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    int chord = -1;
    const char* first = text.data() + at;
    const char* last = text.data() + end;
    auto [stop, error] = std::from_chars(first, last, chord);
    if (first == last || error != std::errc() || stop != last) return false;
    if (chord < 0 || chord >= static_cast<int>(audio->chords.size())) return false;
    chords.push_back(chord);
    at = end + 1;
  }
  return !chords.empty();
}

void LessonChordManager::GenerateChordAndQuestion() {
  chordData.clear();
  chordQuestionData.clear();
  chordDataUnShuffle.clear();
  const LessonChordInformation* entry = Entry();
  if (!entry) return;
  questionAmount = entry->questionAmount;
  SetLabelText(questionCounterText, "0/" + std::to_string(questionAmount));

  std::vector<int> chords;
  if (!ReadChordOrders(chords)) return;
  chordData = chords;
  chordDataUnShuffle = chords;
  chordQuestionData = DrawInBlocks(chordData, questionAmount, [this] { ShuffleChordData(); });
  ShuffleChordQuestionData();
  ShowPanels();
}

void LessonChordManager::ShowPanels() {
  for (const Ref<View>& panel : {Chord2Panel, Chord3Panel, Chord4Panel, Chord5Panel, Chord12Panel}) Show(panel, false);
  const int count = static_cast<int>(chordDataUnShuffle.size());
  auto chordAt = [&](int position) { return chordDataUnShuffle[static_cast<size_t>(position)]; };

  // A lesson of three to five chords answers on the buttons it introduces.
  const Ref<View> intro[] = {Chord3Panel, Chord4Panel, Chord5Panel};
  const Ref<View> answers[] = {Chord3PanelTest, Chord4PanelTest, Chord5PanelTest};
  if (count >= 3 && count <= 5) {
    const size_t chosen = static_cast<size_t>(count - 3);
    Show(intro[chosen], true);
    for (size_t i = 0; i < 3; ++i) Show(answers[i], i == chosen);
    for (int b = 0; b < count; ++b) {
      BindIntroButton(intro[chosen].get(), b, chordAt(b));
      BindAnswerButton(answers[chosen].get(), b, chordAt(b));
    }
    return;
  }

  // Larger sets introduce one chord per block; a quiz draws the answers.
  Ref<View> panel;
  std::vector<int> positions;
  if (count == 15) {
    panel = Chord3Panel;
    positions.assign(kFifteenChordPositions.begin(), kFifteenChordPositions.end());
  } else if (count == 10) {
    panel = Chord2Panel;
    positions.assign(kTenChordPositions.begin(), kTenChordPositions.end());
  } else if (count >= kTwelveButtonLayoutFrom) {
    panel = Chord12Panel;
    positions.assign(kTwelveButtonPositions.begin(), kTwelveButtonPositions.end());
  } else {
    return;  // no layout: the panels stay as they are
  }
  Show(panel, true);
  for (size_t b = 0; b < positions.size(); ++b) {
    // A set too short for its layout leaves the buttons it cannot fill hidden.
    const bool filled = positions[b] < count;
    if (View* button = ChordButton(panel, static_cast<int>(b))) button->SetActive(filled);
    if (filled) BindIntroButton(panel.get(), static_cast<int>(b), chordAt(positions[b]));
  }
  Show(Chord3PanelTest, false);
  Show(Chord4PanelTest, false);
  Show(Chord5PanelTest, true);
  ShowUnknownChoices(Chord5PanelTest.get());
}

void LessonChordManager::BindIntroButton(View* panel, int button, int chord) {
  BindChordButton(*this, ChordButton(panel, button), chord,
                  [chord](LessonChordManager& self, const Ref<View>& pressed) {
                    self.PlayChord(chord, true);
                    if (pressed) ShowChosenChordButton(*pressed);
                  });
}

void LessonChordManager::BindAnswerButton(View* panel, int button, int chord) {
  BindChordButton(*this, ChordButton(panel, button), chord,
                  [chord](LessonChordManager& self, const Ref<View>& pressed) {
                    // The button a taken answer came from flashes green or red.
                    const bool taken = self.state == LessonChordState::WaitAnswer;
                    const bool right = chord == self.currentAnswer;
                    self.SendingAnwser(chord);
                    if (taken && pressed && pressed->image) {
                      self.StartRoutine(ColorHelper::PlayColorBackAndForthOnImage(
                          pressed, right ? ColorHelper::GreenColor : ColorHelper::RedColor, 1.0f));
                      // Its name turns White while White reads on the Red.
                      if (!right) self.StartRoutine(KeepTextReadable(FirstLabel(pressed.get()), pressed, 1.0f));
                    }
                  });
}

void LessonChordManager::ShowUnknownChoices(View* panel) {
  for (int b = 0; b < kQuizChoices; ++b) {
    View* label = FirstLabel(ChordButton(panel, b));
    if (!label) continue;
    label->label->text = "?";
    label->label->fontSize = ChordButtonFontSize("?");
  }
}

void LessonChordManager::ShuffleChordData() { ShuffleAwayFromPlace(chordData, random()); }

void LessonChordManager::ShuffleChordQuestionData() { ShuffleQuestionOrder(chordQuestionData, chordData, random()); }

void LessonChordManager::GenerateQuestion() {
  oldAwnser = currentAnswer;
  TakeNextQuestion(chordQuestionData, questionAmount, questionCounter, currentAnswer);
}

void LessonChordManager::RandomChoiceForQuizMode() {
  randomAwnserList = {currentAnswer};
  // Drawing stops once every eligible chord is in: a set with too few
  // chords shows fewer choices instead of drawing for ever.
  const std::set<int> eligible = [&] {
    std::set<int> chords(chordDataUnShuffle.begin(), chordDataUnShuffle.end());
    chords.erase(currentAnswer);
    chords.erase(oldAwnser);
    return chords;
  }();
  const size_t wanted = std::min<size_t>(kQuizChoices, 1 + eligible.size());
  const int count = static_cast<int>(chordDataUnShuffle.size());
  while (randomAwnserList.size() < wanted) {
    const int chord = chordDataUnShuffle[static_cast<size_t>(random().Range(0, count))];
    if (chord != currentAnswer && chord != oldAwnser &&
        std::find(randomAwnserList.begin(), randomAwnserList.end(), chord) == randomAwnserList.end())
      randomAwnserList.push_back(chord);
  }
  std::sort(randomAwnserList.begin(), randomAwnserList.end());
  for (int k = 0; k < kQuizChoices; ++k) {
    if (k < static_cast<int>(randomAwnserList.size())) {
      BindAnswerButton(Chord5PanelTest.get(), k, randomAwnserList[static_cast<size_t>(k)]);
    } else if (View* button = ChordButton(Chord5PanelTest, k)) {
      SetLabelText(button, "?");
      if (button->button) button->button->SetAction([] {});
    }
  }
}

}  // namespace earwise
