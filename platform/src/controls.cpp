/*
 * Switches toggles, fires buttons and calls component operations by name. Clicks check
 * `interactable` first and then act; code that sets a toggle directly skips that check but still
 * gets the group rule and the callbacks. Callbacks may destroy views or replace handlers, so views
 * are held through Ref and handlers are copied before they run.
 */
#include "platform/controls.h"

#include <vector>

#include "platform/registry.h"
#include "platform/scene.h"

namespace earwise {

namespace {
// Membership is stored only on the toggles, so the whole tree is searched, hidden views included.
void CollectGroupMembers(View& view, const View* group, std::vector<Ref<View>>& out) {
  if (view.toggle && view.toggle->group.get() == group) out.emplace_back(&view);
  for (const auto& child : view.children()) CollectGroupMembers(*child, group, out);
}

void ApplyValue(View& view, bool on) {
  Toggle& toggle = *view.toggle;
  toggle.isOn = on;
  if (View* graphic = toggle.graphic.get()) graphic->SetActive(on);
}

void FireChanged(View& view) {
  if (!view.toggle) return;
  // Read once, so every callback gets the same value even if an earlier one flips the toggle.
  bool on = view.toggle->isOn;
  auto callbacks = view.toggle->onValueChanged;  // a callback may replace the list
  for (auto& callback : callbacks)
    if (callback) callback(on);
}

Component* FindByClass(View& view, const std::string& className) {
  for (const auto& c : view.components())
    if (c->IsAlive() && c->className() == className) return c.get();
  for (const auto& child : view.children())
    if (Component* found = FindByClass(*child, className)) return found;
  return nullptr;
}
}  // namespace

// Setting the value it already has does nothing and fires nothing, which also ends callbacks that
// set each other. With A on and B switched on in one group, B changes first, then A goes off and
// reports false, and B reports true last.
void SetToggleIsOn(View& toggleView, bool on) {
  if (!toggleView.toggle || toggleView.toggle->isOn == on) return;
  Ref<View> self(&toggleView);
  ApplyValue(toggleView, on);
  if (on && toggleView.toggle->group) {
    std::vector<Ref<View>> members;
    for (const auto& root : toggleView.scene().roots())
      CollectGroupMembers(*root, toggleView.toggle->group.get(), members);
    for (auto& member : members) {
      // An earlier member's callback may have destroyed this one or switched it off, so both are
      // checked at its turn.
      if (!member || member.get() == &toggleView || !member->toggle->isOn) continue;
      ApplyValue(*member, false);
      FireChanged(*member);
    }
  }
  if (self) FireChanged(toggleView);
}

void ClickToggle(View& toggleView) {
  if (!toggleView.toggle || !toggleView.toggle->interactable) return;
  const Toggle& toggle = *toggleView.toggle;
  // A tap can't clear the lit toggle of a group unless the group allows it; SetToggleIsOn itself
  // has no such limit.
  if (toggle.isOn && toggle.group && toggle.group->toggleGroup && !toggle.group->toggleGroup->allowSwitchOff) return;
  SetToggleIsOn(toggleView, !toggle.isOn);
}

void ClickButton(View& buttonView) {
  if (!buttonView.button || !buttonView.button->interactable || !buttonView.button->onClick) return;
  auto action = buttonView.button->onClick;  // the action may replace itself
  action();
}

bool CallOperation(View& from, const std::string& className, const std::string& operation, const int* arg) {
  Scene& scene = from.scene();
  const ComponentRegistry* registry = scene.services().registry;
  if (!registry) return false;
  const ClassInfo* info = registry->Find(className);
  if (!info) return false;
  Component* target = nullptr;
  for (View* v = &from; v && !target; v = v->parent())
    for (const auto& c : v->components())
      if (c->IsAlive() && c->className() == className) {
        target = c.get();
        break;
      }
  // Reached only when neither the view nor an ancestor has the class; roots are searched in order,
  // depth first, hidden views included.
  for (size_t i = 0; !target && i < scene.roots().size(); ++i) target = FindByClass(*scene.roots()[i], className);
  if (!target) return false;
  // Operations with and without an argument are looked up in separate tables, so a right name
  // bound with the wrong form returns false.
  if (arg) {
    auto op = info->intOperations.find(operation);
    if (op == info->intOperations.end()) return false;
    op->second(*target, *arg);
  } else {
    auto op = info->operations.find(operation);
    if (op == info->operations.end()) return false;
    op->second(*target);
  }
  return true;
}

}  // namespace earwise
