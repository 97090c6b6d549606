#pragma once

#include <optional>
#include <string>

#include "platform/component.h"
#include "platform/registry.h"

namespace earwise {

// On every lesson map item: turns the item's view name ("selectedPanel" or
// "selectedChordPanel" followed by the day number) back into the day and
// asks the home screen to open it. The item's button is bound to one of
// these in its template.
class LessonButton : public Component {
 public:
  static void Describe(ClassBuilder<LessonButton>& c);

  void LoadLesson();
  void LoadGame();
  void LoadLessonChord();
  // There is no chord game: the chord day goes to SelectLesson, which acts
  // only while the note map rests, so from the chord map it does nothing.
  void LoadGameChord();

  // The name with every `prefix` removed, read as a decimal day number;
  // nothing when what is left is not one.
  static std::optional<int> DayFromName(const std::string& name, const std::string& prefix);
};

}  // namespace earwise
