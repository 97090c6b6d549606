#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/geometry.h"
#include "platform/json.h"

namespace earwise {

class Scene;
class View;
class Resources;
class ComponentRegistry;

// How deep views may nest in one instantiation, counting children and
// includes alike; real templates stay far below it.
inline constexpr int kMaxTemplateDepth = 64;
// How many views one instantiation may make, counting every view of every
// include: includes multiply, so a short file could otherwise ask for
// millions. The largest screen makes a few hundred.
inline constexpr size_t kMaxTemplateViews = 5000;
// The largest coordinate, size or other number a template may give, in
// canvas units: a canvas is about a thousand wide.
inline constexpr float kMaxTemplateNumber = 100000;
// The largest label size a template may give; the largest shown is 150.
inline constexpr float kMaxTemplateFontSize = 500;

// A template that cannot be loaded; the message names the file and the view.
struct TemplateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Loads view templates (JSON files under resources/Prefabs) and builds
// instances of them. Parsed files are cached.
//
// A template file is {"root": VIEW}. A VIEW is an object with:
//   "name", "active" (default true),
//   "rect": {"anchorMin":[x,y], "anchorMax":[x,y], "pivot":[x,y],
//            "pos":[x,y], "size":[w,h], "scale":[x,y], "rotation":deg}
//           or "stretch": true (fill the parent) with optional "inset":[l,b,r,t],
//   parts: "label", "image", "icon", "button", "toggle", "toggleGroup",
//          "scroll", "canvasScaler", "animation", "pointer",
//   "components": [{"type": "ClassName", "fields": {...}}],
//   "children": [VIEW, ...],
//   "include": "Prefabs/Other" to place another template's root here (its
//          name, rect and "active" may be overridden; "set": {"Class.field":
//          value} sets a field on every component of that class inside it;
//          "bind": {"View": BINDING} points the button or toggle of a view
//          inside it at another operation; "views": {"View": {...}} changes
//          the "name", "active", "rect" and the given "label", "icon" or
//          "image" fields of a view inside it. "View" is a name unique inside
//          the included template or a path below its root, as that template
//          names its views).
// Bindings name an operation as "ClassName.Operation" (with "arg" for one
// int): the component of that class on the bound view or its nearest
// ancestor, else the first live one in the scene, is called when it fires.
class TemplateLoader {
 public:
  TemplateLoader(Resources& resources, ComponentRegistry& registry) : resources_(resources), registry_(registry) {}

  View* Instantiate(Scene& scene, const std::string& resourcePath, View* parent);
  // Starts reading and parsing these templates on a thread of its own, for
  // a start whose main thread waits on other things first (a display, a
  // sound device). The first loader of the same resources to need one of
  // them takes that result, or its error, instead of parsing it again.
  // Keep the thread until the templates are loaded (it ends by itself).
#if defined(__cpp_lib_jthread)  // not in the web build's library, which runs on one thread anyway
  [[nodiscard]] static std::jthread ParseAhead(const Resources& resources,
                                               const std::vector<std::string>& resourcePaths);
#endif
  // Drops the parsed file of `resourcePath`, so the next use reads it again.
  void Forget(const std::string& resourcePath);

  struct Build;
  struct Picture {
    bool exists = false;
    Vec2 naturalSize{0, 0};
  };

 private:
  const Json& Load(const std::string& resourcePath);
  View* BuildView(Build& build, const std::string& file, View* scopeRoot, View* parent, const Json& node, int depth);

  Resources& resources_;
  ComponentRegistry& registry_;
  std::map<std::string, std::shared_ptr<const Json>> cache_;
  std::map<std::string, Picture> pictures_;
};

}  // namespace earwise
