/*
 * Counts presses into one label and steps another through four notes on an endless routine,
 * skipping a label whose reference is empty.
 */
#include "hello_demo.h"

#include <array>

#include "platform/view.h"

namespace earwise {

void HelloDemo::OnStart() { StartRoutine(WalkNotes()); }

void HelloDemo::Press() {
  ++presses;
  if (View* label = pressLabel.get(); label && label->label)
    label->label->text = "Pressed " + std::to_string(presses) + (presses == 1 ? " time" : " times");
}

Routine HelloDemo::WalkNotes() {
  static constexpr std::array<const char*, 4> kNotes = {"C", "E", "G", "C"};
  // The modulo wraps index 3 back to 0.
  for (size_t i = 0;; i = (i + 1) % kNotes.size()) {
    if (View* label = noteLabel.get(); label && label->label) label->label->text = kNotes[i];
    co_await WaitSeconds{interval};
  }
}

}  // namespace earwise
