#pragma once

#include <functional>
#include <string>

namespace earwise {

class View;
class Scene;

// Sets a toggle's value as code does: value-changed callbacks run at once for
// every actual change, first for the toggles of its group that turn off, then
// for this one. Does nothing for a view without a toggle.
void SetToggleIsOn(View& toggleView, bool on);

// What a tap does to a toggle: flips it, except that a toggle of a group that
// does not allow switching off stays on. Ignored while not interactable.
void ClickToggle(View& toggleView);

// What a tap does to a button: runs its action when interactable.
void ClickButton(View& buttonView);

// Calls "Class.Operation" (or with an int argument) on the component of that
// class on `from` or its nearest ancestor, else on the first live one in the
// scene. Returns false when there is none.
bool CallOperation(View& from, const std::string& className, const std::string& operation, const int* arg);

}  // namespace earwise
