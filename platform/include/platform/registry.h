#pragma once

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/component.h"
#include "platform/geometry.h"
#include "platform/json.h"
#include "platform/ref.h"

namespace earwise {

class View;

// What a field setter needs to turn template text into a value.
struct FieldContext {
  // Resolves a view path of the template instance; throws std::runtime_error
  // when nothing is there.
  std::function<View*(const std::string& path)> resolveView;
};

// Thrown by field setters for a value of the wrong form; the loader adds the
// template file and the view to the message.
struct FieldError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Everything the engine knows about one component class: how to make it, its
// public operations (no argument or one int; the no-argument ones also answer
// broadcasts) and the fields a template may set.
struct ClassInfo {
  std::string name;
  std::function<std::unique_ptr<Component>()> create;
  std::map<std::string, std::function<void(Component&)>, std::less<>> operations;
  std::map<std::string, std::function<void(Component&, int)>, std::less<>> intOperations;
  std::map<std::string, std::function<void(Component&, const Json&, const FieldContext&)>, std::less<>> fields;
  // The name of the state a live instance is in ("ModeMenu"), for scripted
  // checks and diagnostics; empty when the class has no state to report.
  std::string stateField;
  std::function<std::string(const Component&)> readState;

  bool HasOperation(const std::string& op) const { return operations.count(op) || intOperations.count(op); }
};

// Reads a template value into a field of type T.
template <class T>
struct FieldReader;

template <class T>
class ClassBuilder {
 public:
  explicit ClassBuilder(ClassInfo& info) : info_(info) {}

  ClassBuilder& Operation(const std::string& name, void (T::*op)()) {
    info_.operations[name] = [op](Component& c) { (static_cast<T&>(c).*op)(); };
    return *this;
  }
  ClassBuilder& Operation(const std::string& name, void (T::*op)(int)) {
    info_.intOperations[name] = [op](Component& c, int arg) { (static_cast<T&>(c).*op)(arg); };
    return *this;
  }
  // A broadcast handler is an operation without an argument.
  ClassBuilder& Handler(const std::string& name, void (T::*op)()) { return Operation(name, op); }

  template <class F>
  ClassBuilder& Field(const std::string& name, F T::*member) {
    info_.fields[name] = [member](Component& c, const Json& value, const FieldContext& context) {
      static_cast<T&>(c).*member = FieldReader<F>::Read(value, context);
    };
    return *this;
  }
  template <class E>
  ClassBuilder& EnumField(const std::string& name, E T::*member, std::vector<std::pair<std::string, E>> names) {
    info_.fields[name] = [member, names = std::move(names)](Component& c, const Json& value, const FieldContext&) {
      if (!value.is_string()) throw FieldError("expected an enumeration name");
      for (const auto& [text, e] : names)
        if (text == value.get<std::string>()) {
          static_cast<T&>(c).*member = e;
          return;
        }
      throw FieldError("unknown enumeration value \"" + value.get<std::string>() + "\"");
    };
    return *this;
  }
  // The state machine's field, with the name of each value, so that a
  // scripted run can ask which state a controller is in. A value missing
  // from the list reads as its number.
  template <class E>
  ClassBuilder& StateField(const std::string& name, E T::*member, std::vector<std::pair<std::string, E>> names) {
    info_.stateField = name;
    info_.readState = [member, names = std::move(names)](const Component& c) {
      E value = static_cast<const T&>(c).*member;
      for (const auto& [text, e] : names)
        if (e == value) return text;
      return std::to_string(static_cast<long long>(value));
    };
    return *this;
  }
  // A state worked out from several fields, for controllers without one
  // state variable.
  template <class F>
  ClassBuilder& State(const std::string& name, F read) {
    info_.stateField = name;
    info_.readState = [read = std::move(read)](const Component& c) {
      return std::string(read(static_cast<const T&>(c)));
    };
    return *this;
  }

 private:
  ClassInfo& info_;
};

class ComponentRegistry {
 public:
  // Registers T under `name`; T::Describe(ClassBuilder<T>&) lists its
  // operations and fields when T has it.
  template <class T>
  void Register(const std::string& name) {
    ClassInfo& info = classes_[name];
    info.name = name;
    info.create = [] { return std::make_unique<T>(); };
    byType_[std::type_index(typeid(T))] = name;
    if constexpr (requires(ClassBuilder<T> & b) { T::Describe(b); }) {
      ClassBuilder<T> builder(info);
      T::Describe(builder);
    }
  }

  const ClassInfo* Find(const std::string& name) const {
    auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : &it->second;
  }
  const ClassInfo* FindByType(const std::type_info& type) const {
    auto it = byType_.find(std::type_index(type));
    return it == byType_.end() ? nullptr : Find(it->second);
  }

 private:
  std::map<std::string, ClassInfo, std::less<>> classes_;
  std::map<std::type_index, std::string> byType_;
};

// --- field readers -------------------------------------------------------

Color ParseColor(const Json& value);  // "#RRGGBB", "#RRGGBBAA" or [r,g,b(,a)] bytes

template <>
struct FieldReader<int> {
  static int Read(const Json& v, const FieldContext&) {
    auto value = JsonIntIn(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    if (!value) throw FieldError("expected an integer that fits an int");
    return *value;
  }
};
template <>
struct FieldReader<float> {
  static float Read(const Json& v, const FieldContext&) {
    auto value = JsonFloat(v);
    if (!value) throw FieldError("expected a number");
    return *value;
  }
};
template <>
struct FieldReader<double> {
  static double Read(const Json& v, const FieldContext&) {
    auto value = JsonFloat(v);
    if (!value) throw FieldError("expected a number");
    return v.get<double>();
  }
};
template <>
struct FieldReader<bool> {
  static bool Read(const Json& v, const FieldContext&) {
    if (!v.is_boolean()) throw FieldError("expected true or false");
    return v.get<bool>();
  }
};
template <>
struct FieldReader<std::string> {
  static std::string Read(const Json& v, const FieldContext&) {
    if (!v.is_string()) throw FieldError("expected a string");
    return v.get<std::string>();
  }
};
template <>
struct FieldReader<Color> {
  static Color Read(const Json& v, const FieldContext&) { return ParseColor(v); }
};
template <>
struct FieldReader<Vec2> {
  static Vec2 Read(const Json& v, const FieldContext&) {
    std::optional<float> x, y;
    if (v.is_array() && v.size() == 2) x = JsonFloat(v[0]), y = JsonFloat(v[1]);
    if (!x || !y) throw FieldError("expected [x, y], two numbers");
    return {*x, *y};
  }
};
template <>
struct FieldReader<Ref<View>> {
  static Ref<View> Read(const Json& v, const FieldContext& context);
};
template <class T>
struct FieldReader<std::vector<T>> {
  static std::vector<T> Read(const Json& v, const FieldContext& context) {
    if (!v.is_array()) throw FieldError("expected a list");
    std::vector<T> out;
    for (const auto& item : v) out.push_back(FieldReader<T>::Read(item, context));
    return out;
  }
};

}  // namespace earwise
