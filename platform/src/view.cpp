/*
 * Maintains a tree of views, with operations for ordering, reparenting, lookup, activation and
 * mapping into root space. A parent owns its children through unique_ptr and the scene owns the
 * roots, while parent_ is a plain back pointer that must change together with those lists.
 * Whenever a view becomes active in the hierarchy through SetActive or SetParent, the scene is
 * asked to create the components below it. Transforms are composed upwards through the parents,
 * and a root's own frame is the identity.
 */
#include "platform/view.h"

#include <algorithm>

#include "platform/scene.h"

namespace earwise {

View::View(Scene& scene, std::string viewName) : name(std::move(viewName)), scene_(&scene) {}

View::~View() = default;

View* View::root() {
  View* v = this;
  while (v->parent_) v = v->parent_;
  return v;
}

int View::SiblingIndex() const {
  const auto& list = parent_ ? parent_->children_ : scene_->roots();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == this) return static_cast<int>(i);
  return -1;
}

// The index is the final position, counted after removal: moving A to 2 in A, B, C, D gives B, C,
// A, D. Out-of-range values are clamped, and roots are left where they are.
void View::SetSiblingIndex(int index) {
  if (!parent_) return;
  auto& list = parent_->children_;
  int from = SiblingIndex();
  index = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
  auto moving = std::move(list[from]);
  list.erase(list.begin() + from);
  list.insert(list.begin() + index, std::move(moving));
}

bool View::activeInHierarchy() const {
  for (const View* v = this; v; v = v->parent_)
    if (!v->activeSelf_) return false;
  return IsAlive();
}

void View::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  // Under an inactive ancestor nothing is created yet; activating that ancestor later makes the
  // call for its whole subtree.
  if (active && activeInHierarchy()) scene_->CreateComponentsBelow(*this);
}

View* View::AddChild(std::string childName) {
  children_.push_back(std::make_unique<View>(*scene_, std::move(childName)));
  View* child = children_.back().get();
  child->parent_ = this;
  return child;
}

// Hands ownership to the caller; dropping the result destroys this view. Returns null, with
// parent_ unchanged, if the view is not in its list.
std::unique_ptr<View> View::DetachFromParent() {
  auto& list = parent_ ? parent_->children_ : scene_->roots_;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() == this) {
      // Ownership must be taken before the erase, which would otherwise delete this view.
      auto owned = std::move(*it);
      list.erase(it);
      parent_ = nullptr;
      return owned;
    }
  }
  return nullptr;
}

void View::SetParent(View* newParent, bool keepWorldPosition) {
  if (newParent == parent_) return;
  for (View* v = newParent; v; v = v->parent_)
    if (v == this) return;  // would make a cycle
  // Position and active state must be read before detaching, since both depend on the old parent
  // chain.
  Affine before = LocalToRoot();
  bool wasActive = activeInHierarchy();
  auto owned = DetachFromParent();
  if (!owned) return;
  if (newParent) {
    parent_ = newParent;
    newParent->children_.push_back(std::move(owned));
  } else {
    scene_->roots_.push_back(std::move(owned));
  }
  if (keepWorldPosition) {
    // Keep the pivot's place on the canvas; scale and rotation stay local.
    Affine parentToRoot = parent_ ? parent_->LocalToRoot() : Affine{};
    SetLocalPosition(parentToRoot.Inverse().Apply(before.Apply({0, 0})));
  }
  // Only a change from inactive to active triggers creation, so moving between two active parents
  // does not repeat it.
  if (!wasActive && activeInHierarchy()) scene_->CreateComponentsBelow(*this);
}

// The path is relative to this view, and an empty one returns the view itself. At each level the
// first living child with a matching name is taken, with no backtracking to a later sibling of the
// same name. Path() begins with the root's own name, so its result cannot be passed to
// root()->Find unchanged.
View* View::Find(std::string_view path) const {
  const View* current = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view segment = path.substr(0, slash);
    const View* next = nullptr;
    for (const auto& child : current->children_)
      if (child->IsAlive() && child->name == segment) {
        next = child.get();
        break;
      }
    if (!next) return nullptr;
    current = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<View*>(current);
}

// Depth first: a match deep inside an earlier child wins over a later direct child. Children that
// are not alive are skipped with their whole subtree.
View* View::FindDescendant(std::string_view childName) const {
  for (const auto& child : children_) {
    if (!child->IsAlive()) continue;
    if (child->name == childName) return child.get();
    if (View* found = child->FindDescendant(childName)) return found;
  }
  return nullptr;
}

std::string View::Path() const { return parent_ ? parent_->Path() + "/" + name : name; }

Component* View::AttachComponent(std::unique_ptr<Component> component) {
  component->view_ = this;
  components_.push_back(std::move(component));
  Component* attached = components_.back().get();
  // Called last, so the scene receives a component that already has its view and its owner.
  scene_->ComponentAttached(*attached);
  return attached;
}

Vec2 View::ParentSize() const {
  if (parent_) return parent_->Size();
  return scene_->CanvasSize(*this);
}

Vec2 View::ParentPivot() const {
  if (parent_) return parent_->rect.pivot;
  return {0.5f, 0.5f};
}

Affine View::LocalToParent() const {
  return Affine::Translate(localPosition()) * Affine::ScaleRotate(rect.localScale, rect.rotation);
}

Affine View::LocalToRoot() const {
  // A root view is the canvas: its own frame is the root frame.
  if (!parent_) return Affine{};
  // The right-hand factor applies first: a point goes into the parent's frame, then on up to the
  // root.
  return parent_->LocalToRoot() * LocalToParent();
}

void View::SetRootPosition(Vec2 p) {
  if (!parent_) return;
  SetLocalPosition(parent_->LocalToRoot().Inverse().Apply(p));
}

Rect View::RootRect() const {
  Rect local = rect.LocalRect(ParentSize());
  Affine m = LocalToRoot();
  // All four corners are needed because rotation can make any of them the extreme. A 100 by 20
  // rect turned by 90 degrees at scale 1 gives a 20 by 100 box.
  Vec2 corners[4] = {m.Apply(local.min), m.Apply({local.min.x + local.size.x, local.min.y}),
                     m.Apply({local.min.x, local.min.y + local.size.y}), m.Apply(local.max())};
  Vec2 lo = corners[0], hi = corners[0];
  for (const auto& c : corners) {
    lo = {std::min(lo.x, c.x), std::min(lo.y, c.y)};
    hi = {std::max(hi.x, c.x), std::max(hi.y, c.y)};
  }
  return {lo, hi - lo};
}

}  // namespace earwise
