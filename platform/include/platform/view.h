#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/parts.h"
#include "platform/ref.h"

namespace earwise {

class Component;
class Scene;

// A named rectangle in the view tree, with optional parts (label, image, ...)
// and components. A view owns its children and its components.
class View : public Object {
 public:
  View(Scene& scene, std::string name);
  ~View() override;

  std::string name;
  RectData rect;

  std::optional<Label> label;
  std::optional<Image> image;
  std::optional<IconLabel> iconLabel;
  std::optional<Button> button;
  std::optional<Toggle> toggle;
  std::optional<ToggleGroup> toggleGroup;
  std::optional<ScrollView> scrollView;
  std::optional<CanvasScaler> canvasScaler;
  std::optional<ViewAnimation> animation;
  std::optional<PointerEvents> pointerEvents;

  Scene& scene() const { return *scene_; }
  View* parent() const { return parent_; }
  const std::vector<std::unique_ptr<View>>& children() const { return children_; }
  int SiblingIndex() const;
  void SetSiblingIndex(int index);
  View* root();

  // --- activity ---
  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const;
  // Showing a view for the first time creates the components below it that
  // were waiting for it.
  void SetActive(bool active);

  // --- tree ---
  View* AddChild(std::string childName);
  // Moves this view under `newParent` (nullptr: becomes a root). With
  // `keepWorldPosition` it stays where it is on the screen.
  void SetParent(View* newParent, bool keepWorldPosition = true);
  // Finds a child by name or by a path "A/B" of child names; hidden views
  // count too.
  View* Find(std::string_view path) const;
  // Finds the first view of that name anywhere below, hidden ones too.
  View* FindDescendant(std::string_view childName) const;
  std::string Path() const;  // "Root/A/B", for messages

  // --- components ---
  template <class T, class... Args>
  T* AddComponent(Args&&... args);
  template <class T>
  T* GetComponent() const;
  template <class T>
  T* GetComponentInChildren(bool includeHidden = false) const;
  template <class T>
  void GetComponentsInChildren(std::vector<T*>& out, bool includeHidden = false) const;
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // --- geometry (canvas units) ---
  Vec2 ParentSize() const;
  Vec2 ParentPivot() const;
  Vec2 Size() const { return rect.Size(ParentSize()); }
  void SetSize(Vec2 size) { rect.SetSize(ParentSize(), size); }
  // The pivot relative to the parent's pivot.
  Vec2 localPosition() const { return rect.LocalPosition(ParentSize(), ParentPivot()); }
  void SetLocalPosition(Vec2 p) { rect.SetLocalPosition(ParentSize(), ParentPivot(), p); }
  Affine LocalToParent() const;
  // Into root coordinates: the frame of the root canvas, origin at its centre.
  Affine LocalToRoot() const;
  Vec2 RootPosition() const { return LocalToRoot().Apply({0, 0}); }
  void SetRootPosition(Vec2 p);
  // The bounds of the view's rectangle in root coordinates.
  Rect RootRect() const;

  // Attaches a component made elsewhere (the template loader's factories).
  Component* AttachComponent(std::unique_ptr<Component> component);

 private:
  friend class Scene;
  std::unique_ptr<View> DetachFromParent();

  Scene* scene_;
  View* parent_ = nullptr;
  bool activeSelf_ = true;
  std::vector<std::unique_ptr<View>> children_;
  std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace earwise

#include "platform/component.h"

namespace earwise {

template <class T, class... Args>
T* View::AddComponent(Args&&... args) {
  auto component = std::make_unique<T>(std::forward<Args>(args)...);
  return static_cast<T*>(AttachComponent(std::move(component)));
}

template <class T>
T* View::GetComponent() const {
  for (const auto& c : components_)
    if (auto* t = dynamic_cast<T*>(c.get()); t && t->IsAlive()) return t;
  return nullptr;
}

template <class T>
T* View::GetComponentInChildren(bool includeHidden) const {
  if (!includeHidden && !activeInHierarchy()) return nullptr;
  if (auto* t = GetComponent<T>()) return t;
  for (const auto& child : children_)
    if (auto* t = child->GetComponentInChildren<T>(includeHidden)) return t;
  return nullptr;
}

template <class T>
void View::GetComponentsInChildren(std::vector<T*>& out, bool includeHidden) const {
  if (!includeHidden && !activeInHierarchy()) return;
  for (const auto& c : components_)
    if (auto* t = dynamic_cast<T*>(c.get()); t && t->IsAlive()) out.push_back(t);
  for (const auto& child : children_) child->GetComponentsInChildren<T>(out, includeHidden);
}

}  // namespace earwise
