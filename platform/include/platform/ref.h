#pragma once

#include <memory>

namespace earwise {

class Object;

// Every view and component carries one of these; a destroyed object clears it,
// so every handle to it reads empty from then on.
struct Liveness {
  Object* target = nullptr;
};

// The base of everything a Ref can point at. Not copyable: identity matters.
class Object {
 public:
  Object() : liveness_(std::make_shared<Liveness>(Liveness{this})) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() { liveness_->target = nullptr; }

  bool IsAlive() const { return liveness_->target != nullptr; }
  const std::shared_ptr<Liveness>& liveness() const { return liveness_; }
  // Called by the scene when destruction takes effect.
  void MarkDead() { liveness_->target = nullptr; }

 private:
  std::shared_ptr<Liveness> liveness_;
};

// A handle to a view or component that reads empty once its target has been
// destroyed. Use it for every field that may outlive what it points at, such
// as a controller's class-wide `instance`.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target) : liveness_(target ? target->liveness() : nullptr) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : liveness_(other.liveness_) {}

  T* get() const {
    if (!liveness_ || !liveness_->target) return nullptr;
    return static_cast<T*>(liveness_->target);
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(std::nullptr_t) const { return get() == nullptr; }
  bool operator==(const T* p) const { return get() == p; }
  void reset() { liveness_.reset(); }

 private:
  template <class U>
  friend class Ref;
  std::shared_ptr<Liveness> liveness_;
};

// A Ref to a derived class from a Ref to its base, empty when the target is
// not of that class.
template <class T, class U>
Ref<T> RefCast(const Ref<U>& ref) {
  return Ref<T>(dynamic_cast<T*>(ref.get()));
}

}  // namespace earwise
