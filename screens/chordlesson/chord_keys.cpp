#include <string>

#include "platform/view.h"
#include "screens/chordlesson/lesson_chord_manager.h"

namespace earwise {

std::vector<KeyboardChordAnswerScreen::Choice> LessonChordManager::KeyboardChordChoices() const {
  if (state != LessonChordState::WaitAnswer) return {};
  // The buttons hold the same chords, in the same order, as they were bound
  // with: the drawn choices of a quiz, or the day's chords on a lesson of
  // three to five.
  const std::vector<int>& chords = isQuiz ? randomAwnserList : chordDataUnShuffle;
  const Ref<View> panel = isQuiz                           ? Chord5PanelTest
                          : chordDataUnShuffle.size() == 3 ? Chord3PanelTest
                          : chordDataUnShuffle.size() == 4 ? Chord4PanelTest
                          : chordDataUnShuffle.size() == 5 ? Chord5PanelTest
                                                           : Ref<View>();
  if (!panel) return {};
  std::vector<Choice> choices;
  for (size_t b = 0; b < chords.size(); ++b)
    if (View* button = panel->Find("Chord" + std::to_string(b))) choices.push_back({button, chords[b]});
  return choices;
}

}  // namespace earwise
