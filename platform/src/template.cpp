/*
 * Builds view trees from JSON templates, checking each key and value as it goes and reporting
 * errors with the file and the view's path. Load finds the parsed file in the cache, among those
 * parsed ahead on another thread, or on disk; BuildView then walks it, making views and parts and
 * following includes, which the including file may adjust. Whatever refers to other views is
 * queued and run by Instantiate once the tree is complete. Component creation is held back during
 * all this, so OnCreate meets a finished tree with its fields set. If anything throws, the part
 * already built is destroyed and the error passed on.
 */
#include "platform/template.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/controls.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/thread_safety.h"

namespace earwise {

// One instantiation in progress: where errors point, and the work that must
// wait until the whole tree exists (view references, bindings).
struct TemplateLoader::Build {
  Scene& scene;
  ComponentRegistry& registry;
  Resources& resources;
  std::map<std::string, TemplateLoader::Picture>& pictures;
  // Run in the order queued, which decides who wins when two of them set the same field: the later
  // one.
  std::vector<std::function<void()>> deferred;
  View* top = nullptr;  // the first view made, removed again if the load fails
  size_t views = 0;     // made so far
  std::string file;     // the template instantiated
};
using Build = TemplateLoader::Build;

namespace {

// Where a piece of template text sits, for error messages.
// The view's path is put together only for a message: every view of a map
// passes through here, and nearly none of them fails.
struct Where {
  std::string file;
  View* scopeRoot = nullptr;   // view paths in this file are relative to it
  const View* view = nullptr;  // the view read, or the parent of one not made yet
  // True while `view` is the parent of a view still to be made, so that a failure before then
  // reads as "Map/List/?" rather than blaming "Map/List".
  bool unmade = false;

  std::string ViewPath() const {
    if (!view) return "?";
    return unmade ? view->Path() + "/?" : view->Path();
  }
};

[[noreturn]] void Fail(const Where& where, const std::string& message) {
  throw TemplateError(where.file + ": view \"" + where.ViewPath() + "\": " + message);
}

// The allowed keys are a handful, so a look along the list beats building a
// set of strings for every object read.
void CheckKeys(const Where& where, const Json& object, std::initializer_list<std::string_view> allowed,
               std::string_view what) {
  // Besides catching misspelt keys, this proves the node is an object, which the readers rely on
  // when they index it afterwards.
  if (!object.is_object()) Fail(where, std::string(what) + " must be an object");
  for (const auto& [key, value] : object.items())
    if (std::find(allowed.begin(), allowed.end(), std::string_view(key)) == allowed.end())
      Fail(where, "unknown " + std::string(what) + " key \"" + key + "\"");
}

// A number of the template in -most..most, or nothing.
std::optional<float> TemplateNumber(const Json& v, float most = kMaxTemplateNumber) {
  auto number = JsonFloat(v);
  // The limit itself is allowed. What JsonFloat cannot turn into a float comes back empty as well,
  // so callers have one failure to report.
  if (!number || std::fabs(*number) > most) return std::nullopt;
  return number;
}

std::string Range(float most) {
  const std::string m = std::to_string(static_cast<long>(most));
  return " from -" + m + " to " + m;
}

Vec2 ReadVec2(const Where& where, const Json& v, const std::string& key) {
  std::optional<float> x, y;
  // Both numbers must pass: [10, "x"] leaves y empty and is refused, as is a list of one or three.
  if (v.is_array() && v.size() == 2) x = TemplateNumber(v[0]), y = TemplateNumber(v[1]);
  if (!x || !y) Fail(where, "\"" + key + "\" must be [x, y], two numbers" + Range(kMaxTemplateNumber));
  return {*x, *y};
}

float ReadFloat(const Where& where, const Json& v, const std::string& key, float most = kMaxTemplateNumber) {
  auto number = TemplateNumber(v, most);
  if (!number) Fail(where, "\"" + key + "\" must be a number" + Range(most));
  return *number;
}

bool ReadBool(const Where& where, const Json& v, const std::string& key) {
  if (!v.is_boolean()) Fail(where, "\"" + key + "\" must be true or false");
  return v.get<bool>();
}

std::string ReadString(const Where& where, const Json& v, const std::string& key) {
  if (!v.is_string()) Fail(where, "\"" + key + "\" must be a string");
  return v.get<std::string>();
}

// Turns a FieldError, which knows nothing of files, into a TemplateError naming the file and view.
Color ReadColor(const Where& where, const Json& v) {
  try {
    return ParseColor(v);
  } catch (const FieldError& e) {
    Fail(where, e.what());
  }
}

View* Resolve(const Where& where, const std::string& path) {
  // An empty path or "." is the root of the file the path was written in. Other paths start below
  // that root, so an included template resolves its own paths the same way wherever it is placed.
  // Queued lookups run after an include's overrides, and so go by the names the views have by
  // then.
  if (path.empty() || path == ".") return where.scopeRoot;
  View* found = where.scopeRoot->Find(path);
  if (!found) Fail(where, "no view at path \"" + path + "\"");
  return found;
}

// Changes only what the node gives, so it serves both new views and overrides of existing ones.
// The order matters: "stretch" lays down a base that the more exact keys then refine, and "anchor"
// sets both corners before "anchorMin" or "anchorMax" may move one of them.
void ReadRect(const Where& where, const Json& node, RectData& rect) {
  CheckKeys(where, node,
            {"anchorMin", "anchorMax", "anchor", "pivot", "pos", "size", "scale", "rotation", "stretch", "inset"},
            "rect");
  if (node.contains("stretch") && ReadBool(where, node["stretch"], "stretch")) {
    rect.anchorMin = {0, 0};
    rect.anchorMax = {1, 1};
    rect.sizeDelta = {0, 0};
    rect.anchoredPosition = {0, 0};
  }
  if (node.contains("anchor")) rect.anchorMin = rect.anchorMax = ReadVec2(where, node["anchor"], "anchor");
  if (node.contains("anchorMin")) rect.anchorMin = ReadVec2(where, node["anchorMin"], "anchorMin");
  if (node.contains("anchorMax")) rect.anchorMax = ReadVec2(where, node["anchorMax"], "anchorMax");
  if (node.contains("pivot")) rect.pivot = ReadVec2(where, node["pivot"], "pivot");
  if (node.contains("size")) rect.sizeDelta = ReadVec2(where, node["size"], "size");
  if (node.contains("pos")) rect.anchoredPosition = ReadVec2(where, node["pos"], "pos");
  if (node.contains("scale")) rect.localScale = ReadVec2(where, node["scale"], "scale");
  if (node.contains("rotation")) rect.rotation = ReadFloat(where, node["rotation"], "rotation");
  // Last, so that the offsets are set on the anchors and pivot read above.
  if (node.contains("inset")) {
    const Json& inset = node["inset"];
    float edge[4] = {};
    bool numbers = inset.is_array() && inset.size() == 4;
    // Stops at the first entry that is not a usable number, and the check below then refuses the
    // whole list.
    for (size_t i = 0; numbers && i < 4; ++i) {
      auto value = TemplateNumber(inset[i]);
      numbers = value.has_value();
      edge[i] = value.value_or(0);
    }
    if (!numbers) Fail(where, "\"inset\" must be [left, bottom, right, top], four numbers");
    rect.SetOffsetMin({edge[0], edge[1]});
    // Right and top are written as distances inward but stored as offsets from the far corner,
    // hence the signs: [10, 20, 30, 40] gives a minimum of (10, 20) and a maximum of (-30, -40).
    rect.SetOffsetMax({-edge[2], -edge[3]});
  }
}

TextAlign ReadAlign(const Where& where, const Json& v) {
  static const std::map<std::string, TextAlign> names = {
      {"topLeft", TextAlign::TopLeft},        {"top", TextAlign::Top},
      {"topRight", TextAlign::TopRight},      {"left", TextAlign::Left},
      {"center", TextAlign::Center},          {"right", TextAlign::Right},
      {"bottomLeft", TextAlign::BottomLeft},  {"bottom", TextAlign::Bottom},
      {"bottomRight", TextAlign::BottomRight}};
  auto it = names.find(ReadString(where, v, "align"));
  // Reading the string again cannot fail here, since ReadString has checked its type.
  if (it == names.end()) Fail(where, "unknown alignment \"" + v.get<std::string>() + "\"");
  return it->second;
}

void ReadLabel(const Where& where, const Json& node, Label& label) {
  CheckKeys(where, node, {"text", "size", "color", "align", "bold", "rich", "wrap", "balance", "lineSpacing"}, "label");
  if (node.contains("text")) {
    label.text = ReadString(where, node["text"], "text");
    // Counted in bytes, not letters: text outside ASCII takes more than one byte a letter in UTF-8
    // and reaches the limit sooner.
    if (label.text.size() > kMaxLabelTextBytes)
      Fail(where, "label \"text\" is " + std::to_string(label.text.size()) + " bytes long; a label holds at most " +
                      std::to_string(kMaxLabelTextBytes));
  }
  if (node.contains("size")) label.fontSize = ReadFloat(where, node["size"], "size", kMaxTemplateFontSize);
  if (node.contains("color")) label.color = ReadColor(where, node["color"]);
  if (node.contains("align")) label.align = ReadAlign(where, node["align"]);
  if (node.contains("bold")) label.bold = ReadBool(where, node["bold"], "bold");
  if (node.contains("rich")) label.richText = ReadBool(where, node["rich"], "rich");
  if (node.contains("wrap")) label.wrap = ReadBool(where, node["wrap"], "wrap");
  if (node.contains("balance")) label.balance = ReadBool(where, node["balance"], "balance");
  if (node.contains("lineSpacing")) label.lineSpacing = ReadFloat(where, node["lineSpacing"], "lineSpacing");
}

// The width and height an SVG declares, used as a picture's natural size.
float SvgAttribute(const std::string& head, const std::string& name) {
  size_t svg = head.find("<svg");
  if (svg == std::string::npos) return 0;
  // The leading space keeps "width" from matching inside "stroke-width", and the test against the
  // first ">" keeps the search inside the <svg> tag. Without a match the answer is 0, meaning no
  // size declared.
  size_t at = head.find(" " + name + "=\"", svg);
  if (at == std::string::npos || at > head.find('>', svg)) return 0;
  try {
    // Skips the space, the name, the equals sign and the quote: 5 + 3 = 8 characters for "width".
    // stof reads as far as the number goes, so "48px" gives 48; text that starts with no number
    // throws and gives 0.
    return std::stof(head.substr(at + name.size() + 3));
  } catch (const std::exception&) {
    return 0;
  }
}

Vec2 SvgSize(const std::filesystem::path& file) {
  std::ifstream in(file);
  // Only the first 2048 bytes are looked at; a size declared further in counts as none. The buffer
  // is cut to what was read, so a short file leaves no zero bytes behind to search.
  std::string head(2048, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  return {SvgAttribute(head, "width"), SvgAttribute(head, "height")};
}

// Whether a picture exists and its natural size, looked up on disk once: a
// map builds dozens of items from one template, each naming the same files.
const TemplateLoader::Picture& FindPicture(Build& build, const std::string& path) {
  auto known = build.pictures.find(path);
  if (known != build.pictures.end()) return known->second;
  TemplateLoader::Picture picture;
  if (auto file = build.resources.PictureFile(path)) {
    picture.exists = true;
    if (file->extension() == ".svg") picture.naturalSize = SvgSize(*file);
  }
  // A miss is remembered as well, so later lookups of the same name through this loader do not ask
  // the disk again. The reference stays valid as the map grows, since std::map does not move its
  // entries.
  return build.pictures[path] = picture;
}

void ReadImage(Build& build, const Where& where, const Json& node, Image& image) {
  CheckKeys(where, node,
            {"color", "picture", "fill", "fillMethod", "clockwise", "radius", "outline", "outlineColor", "shadow",
             "raycast", "preserveAspect"},
            "image");
  if (node.contains("color")) image.color = ReadColor(where, node["color"]);
  if (node.contains("picture")) {
    image.picture = ReadString(where, node["picture"], "picture");
    const auto& picture = FindPicture(build, image.picture);
    if (!picture.exists) Fail(where, "no picture \"" + image.picture + "\"");
    // Other formats and an SVG without a declared size come back as zero by zero and leave the
    // image's natural size as it was.
    if (picture.naturalSize != Vec2{0, 0}) image.naturalSize = picture.naturalSize;
  }
  if (node.contains("fill")) image.fillAmount = ReadFloat(where, node["fill"], "fill");
  if (node.contains("fillMethod")) {
    static const std::map<std::string, FillMethod> names = {{"none", FillMethod::None},
                                                            {"horizontal", FillMethod::Horizontal},
                                                            {"vertical", FillMethod::Vertical},
                                                            {"radial", FillMethod::Radial360}};
    auto it = names.find(ReadString(where, node["fillMethod"], "fillMethod"));
    if (it == names.end()) Fail(where, "unknown fill method \"" + node["fillMethod"].get<std::string>() + "\"");
    image.fillMethod = it->second;
  }
  if (node.contains("clockwise")) image.fillClockwise = ReadBool(where, node["clockwise"], "clockwise");
  if (node.contains("radius")) image.cornerRadius = ReadFloat(where, node["radius"], "radius");
  if (node.contains("outline")) image.outlineWidth = ReadFloat(where, node["outline"], "outline");
  if (node.contains("outlineColor")) image.outlineColor = ReadColor(where, node["outlineColor"]);
  if (node.contains("shadow")) image.shadow = ReadBool(where, node["shadow"], "shadow");
  if (node.contains("raycast")) image.raycastTarget = ReadBool(where, node["raycast"], "raycast");
  if (node.contains("preserveAspect")) image.preserveAspect = ReadBool(where, node["preserveAspect"], "preserveAspect");
}

void ReadAnimation(const Where& where, const Json& node, ViewAnimation& animation) {
  // The "wrap" and "playOnCreate" settings may be left out, but at least one key is required.
  CheckKeys(where, node, {"keys", "wrap", "playOnCreate"}, "animation");
  if (node.contains("wrap")) {
    std::string wrap = ReadString(where, node["wrap"], "wrap");
    if (wrap == "once") animation.wrap = AnimationWrap::Once;
    else if (wrap == "pingpong") animation.wrap = AnimationWrap::PingPong;
    else if (wrap == "loop") animation.wrap = AnimationWrap::Loop;
    else Fail(where, "unknown animation wrap \"" + wrap + "\"");
  }
  if (node.contains("playOnCreate")) animation.playOnCreate = ReadBool(where, node["playOnCreate"], "playOnCreate");
  if (!node.contains("keys") || !node["keys"].is_array() || node["keys"].empty())
    Fail(where, "an animation needs a list of \"keys\"");
  float last = -1;
  // Times may repeat but not go back: 0, 0.5, 0.5 is accepted, while 0, 0.5, 0.2 is refused. A key
  // without "t" counts as 0, so it fits only while the keys before it are at 0 or earlier.
  for (const auto& k : node["keys"]) {
    CheckKeys(where, k, {"t", "scale", "rotation", "offset", "alpha"}, "animation key");
    AnimationKey key;
    key.time = k.contains("t") ? ReadFloat(where, k["t"], "t") : 0;
    if (key.time < last) Fail(where, "animation keys must be in time order");
    last = key.time;
    if (k.contains("scale")) {
      // A single number scales both axes alike: 1.2 is the same as [1.2, 1.2].
      if (k["scale"].is_number()) {
        const float scale = ReadFloat(where, k["scale"], "scale");
        key.scale = {scale, scale};
      } else {
        key.scale = ReadVec2(where, k["scale"], "scale");
      }
    }
    if (k.contains("rotation")) key.rotation = ReadFloat(where, k["rotation"], "rotation");
    if (k.contains("offset")) key.offset = ReadVec2(where, k["offset"], "offset");
    if (k.contains("alpha")) key.alpha = ReadFloat(where, k["alpha"], "alpha");
    animation.keys.push_back(key);
  }
}

// A binding: "Class.Operation" or {"call": "Class.Operation", "arg": 3,
// "target": "path"}. Checked now, looked up when it fires.
std::function<void()> ReadBinding(Build& build, const Where& where, View& view, const Json& node) {
  std::string call;
  std::optional<int> arg;
  std::string targetPath;
  // Both spellings end up in the same three variables; the string form leaves the argument and the
  // target empty.
  if (node.is_string()) {
    call = node.get<std::string>();
  } else {
    CheckKeys(where, node, {"call", "arg", "target"}, "binding");
    if (!node.contains("call")) Fail(where, "a binding needs \"call\"");
    call = ReadString(where, node["call"], "call");
    if (node.contains("arg")) {
      // Kept optional rather than defaulted, because an "arg" of 0 is still an argument and
      // selects the operations that take an int.
      arg = JsonIntIn(node["arg"], std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
      if (!arg) Fail(where, "a binding's \"arg\" must be an integer that fits an int");
    }
    if (node.contains("target")) targetPath = ReadString(where, node["target"], "target");
  }
  // Split at the first dot: "Map.Open" is class "Map" and operation "Open".
  size_t dot = call.find('.');
  if (dot == std::string::npos) Fail(where, "binding \"" + call + "\" must be \"Class.Operation\"");
  std::string className = call.substr(0, dot);
  std::string operation = call.substr(dot + 1);
  const ClassInfo* info = build.registry.Find(className);
  if (!info) Fail(where, "binding \"" + call + "\": unknown class \"" + className + "\"");
  // Operations with and without an int live in separate tables, so a name found in one is unknown
  // to the other. Checking now makes a misspelt binding fail at load instead of at the first
  // press.
  bool known = arg ? info->intOperations.count(operation) > 0 : info->operations.count(operation) > 0;
  if (!known)
    Fail(where, "binding \"" + call + "\": " + className + " has no operation \"" + operation + "\"" +
                    (arg ? " taking an int" : " without arguments"));
  // A weak reference, so a binding that outlives its view finds it empty and does nothing.
  Ref<View> from(&view);
  if (!targetPath.empty()) {
    // The target may not be built yet. The returned function and the queued lookup share one
    // reference, which the lookup fills in once the tree is complete.
    auto shared = std::make_shared<Ref<View>>();
    // Copied, because the caller's Where is gone by the time the lookup runs.
    Where later = where;
    build.deferred.push_back([shared, later, targetPath] { *shared = Ref<View>(Resolve(later, targetPath)); });
    return [shared, className, operation, arg] {
      if (View* v = shared->get()) CallOperation(*v, className, operation, arg ? &*arg : nullptr);
    };
  }
  return [from, className, operation, arg] {
    if (View* v = from.get()) CallOperation(*v, className, operation, arg ? &*arg : nullptr);
  };
}

void ReadIcon(Build& build, const Where& where, View& view, const Json& icon) {
  CheckKeys(where, icon, {"icon", "color"}, "icon");
  IconLabel& part = view.iconLabel.emplace();
  if (icon.contains("icon")) {
    part.icon = ReadString(where, icon["icon"], "icon");
    // Goes through the same memory of pictures as images do, so a repeated icon costs one lookup.
    if (!FindPicture(build, part.icon).exists) Fail(where, "no picture \"" + part.icon + "\"");
  }
  if (icon.contains("color")) part.color = ReadColor(where, icon["color"]);
}

void ReadButton(Build& build, const Where& where, View& view, const Json& b) {
  CheckKeys(where, b, {"onClick", "interactable"}, "button");
  Button& button = view.button.emplace();
  if (b.contains("interactable")) button.interactable = ReadBool(where, b["interactable"], "interactable");
  // The view is passed along as the place to call from; without a "target" the operation is sought
  // starting at the button itself.
  if (b.contains("onClick")) button.onClick = ReadBinding(build, where, view, b["onClick"]);
}

void ReadToggleGroup(const Where& where, View& view, const Json& g) {
  CheckKeys(where, g, {"allowSwitchOff"}, "toggleGroup");
  ToggleGroup& group = view.toggleGroup.emplace();
  if (g.contains("allowSwitchOff")) group.allowSwitchOff = ReadBool(where, g["allowSwitchOff"], "allowSwitchOff");
}

// A toggle's group and graphic are views elsewhere in the file, found once
// the whole tree exists.
void ReadToggle(Build& build, const Where& where, View& view, const Json& t) {
  CheckKeys(where, t, {"isOn", "interactable", "group", "graphic", "onValueChanged"}, "toggle");
  Toggle& toggle = view.toggle.emplace();
  if (t.contains("isOn")) toggle.isOn = ReadBool(where, t["isOn"], "isOn");
  if (t.contains("interactable")) toggle.interactable = ReadBool(where, t["interactable"], "interactable");
  if (t.contains("onValueChanged")) {
    auto action = ReadBinding(build, where, view, t["onValueChanged"]);
    // The new state is not handed on: the binding calls its operation with the argument from the
    // template, or with none.
    toggle.onValueChanged.push_back([action](bool) { action(); });
  }
  Ref<View> self(&view);
  std::string group = t.contains("group") ? ReadString(where, t["group"], "group") : "";
  std::string graphic = t.contains("graphic") ? ReadString(where, t["graphic"], "graphic") : "";
  // Holds the texts and a weak reference to the view, and finds the toggle again through it when
  // run. Group and graphic may come later in the file than the toggle, so neither can be looked up
  // while reading.
  build.deferred.push_back([self, where, group, graphic] {
    Toggle& toggle = *self->toggle;
    if (!group.empty()) {
      toggle.group = Ref<View>(Resolve(where, group));
      // Reaching a view is not enough; it must carry the toggleGroup part, or the load fails here.
      if (!toggle.group->toggleGroup) Fail(where, "toggle group \"" + group + "\" has no toggleGroup part");
    }
    if (!graphic.empty()) {
      toggle.graphic = Ref<View>(Resolve(where, graphic));
      // Brings the graphic in line with the starting state, whatever "active" said in the
      // template.
      toggle.graphic->SetActive(toggle.isOn);
    }
  });
}

void ReadScroll(Build& build, const Where& where, View& view, const Json& s) {
  CheckKeys(where, s, {"content", "horizontal", "vertical", "clamp"}, "scroll");
  ScrollView& scroll = view.scrollView.emplace();
  if (s.contains("horizontal")) scroll.horizontal = ReadBool(where, s["horizontal"], "horizontal");
  if (s.contains("vertical")) scroll.vertical = ReadBool(where, s["vertical"], "vertical");
  if (s.contains("clamp")) scroll.clamp = ReadBool(where, s["clamp"], "clamp");
  if (s.contains("content")) {
    Ref<View> self(&view);
    std::string content = ReadString(where, s["content"], "content");
    // The content is often a child of the scroll view, and children are built after their parent's
    // parts.
    build.deferred.push_back(
        [self, where, content] { self->scrollView->content = Ref<View>(Resolve(where, content)); });
  }
}

// The two values set here feed the scene's scale factor when this view is a root.
void ReadCanvasScaler(const Where& where, View& view, const Json& c) {
  CheckKeys(where, c, {"reference", "match"}, "canvasScaler");
  CanvasScaler& scaler = view.canvasScaler.emplace();
  if (c.contains("reference")) scaler.referenceResolution = ReadVec2(where, c["reference"], "reference");
  if (c.contains("match")) scaler.matchWidthOrHeight = ReadFloat(where, c["match"], "match");
}

void ReadPointer(Build& build, const Where& where, View& view, const Json& p) {
  CheckKeys(where, p, {"onPointerDown", "onBeginDrag", "onEndDrag"}, "pointer");
  PointerEvents& events = view.pointerEvents.emplace();
  if (p.contains("onPointerDown")) events.onPointerDown = ReadBinding(build, where, view, p["onPointerDown"]);
  if (p.contains("onBeginDrag")) events.onBeginDrag = ReadBinding(build, where, view, p["onBeginDrag"]);
  if (p.contains("onEndDrag")) events.onEndDrag = ReadBinding(build, where, view, p["onEndDrag"]);
}

// Every part a view's node gives, in a fixed order.
void ReadParts(Build& build, const Where& where, View& view, const Json& node) {
  // Parts absent from the node are not made, and an empty object such as "button": {} makes the
  // part with its defaults. The tests with contains() are needed, as indexing a const JSON object
  // by a missing key is undefined.
  if (node.contains("rect")) ReadRect(where, node["rect"], view.rect);
  if (node.contains("label")) ReadLabel(where, node["label"], view.label.emplace());
  if (node.contains("image")) ReadImage(build, where, node["image"], view.image.emplace());
  if (node.contains("icon")) ReadIcon(build, where, view, node["icon"]);
  if (node.contains("button")) ReadButton(build, where, view, node["button"]);
  if (node.contains("toggleGroup")) ReadToggleGroup(where, view, node["toggleGroup"]);
  if (node.contains("toggle")) ReadToggle(build, where, view, node["toggle"]);
  if (node.contains("scroll")) ReadScroll(build, where, view, node["scroll"]);
  if (node.contains("canvasScaler")) ReadCanvasScaler(where, view, node["canvasScaler"]);
  if (node.contains("animation")) ReadAnimation(where, node["animation"], view.animation.emplace());
  if (node.contains("pointer")) ReadPointer(build, where, view, node["pointer"]);
}

void SetField(Build& build, const Where& where, Component& component, const ClassInfo& info, const std::string& field,
              const Json& value) {
  auto setter = info.fields.find(field);
  // The field's name is checked at once, but its value only when the queued setter runs, because a
  // value may be a path to a view not built yet.
  if (setter == info.fields.end()) Fail(where, info.name + " has no field \"" + field + "\"");
  Ref<Component> target(&component);
  auto fn = setter->second;
  // Takes its own copy of the value and the place. Fields inside an include are queued before the
  // "set" of the file including it, so with 3 in the included file and 5 in "set", the component
  // ends up with 5.
  build.deferred.push_back([target, where, fn, field, value, name = info.name] {
    // Paths in the value start from the root of the file that wrote it, which for a "set" is the
    // including file.
    FieldContext context{[&where](const std::string& path) { return Resolve(where, path); }};
    try {
      fn(*target, value, context);
    } catch (const FieldError& e) {
      Fail(where, name + "." + field + ": " + e.what());
    }
  });
}

void AddComponents(Build& build, const Where& where, View& view, const Json& list) {
  if (!list.is_array()) Fail(where, "\"components\" must be a list");
  for (const auto& entry : list) {
    CheckKeys(where, entry, {"type", "fields"}, "component");
    if (!entry.contains("type")) Fail(where, "a component needs a \"type\"");
    std::string type = ReadString(where, entry["type"], "type");
    const ClassInfo* info = build.registry.Find(type);
    if (!info) Fail(where, "unknown component class \"" + type + "\"");
    // Attached under the hold that Instantiate keeps, so OnCreate does not run yet and the queued
    // fields come first.
    Component& attached = *view.AttachComponent(info->create());
    if (entry.contains("fields")) {
      if (!entry["fields"].is_object()) Fail(where, "\"fields\" must be an object");
      for (const auto& [field, value] : entry["fields"].items()) SetField(build, where, attached, *info, field, value);
    }
  }
}

// A view inside an included template, named by its name (which must then be
// unique inside it) or by a path "A/B" from the included root. `what` says
// which key asked, for the message.
View* FindInside(const Where& where, View& root, const std::string& key, const std::string& included,
                 const std::string& what) {
  // A slash marks a path, which is looked up from the included root and needs no unique name. A
  // plain name is sought in the whole subtree, the root itself included.
  if (key.find('/') != std::string::npos) {
    if (View* found = root.Find(key)) return found;
    Fail(where, what + ": no view at path \"" + key + "\" inside \"" + included + "\"");
  }
  std::vector<View*> matches;
  std::function<void(View&)> walk = [&](View& v) {
    if (v.name == key) matches.push_back(&v);
    for (const auto& child : v.children()) walk(*child);
  };
  walk(root);
  if (matches.empty()) Fail(where, what + ": no view \"" + key + "\" inside \"" + included + "\"");
  // Refused rather than settled by order, so that adding a second view of the same name to the
  // included file cannot quietly move the change elsewhere.
  if (matches.size() > 1)
    Fail(where, what + ": \"" + key + "\" names " + std::to_string(matches.size()) + " views inside \"" + included +
                    "\"; give its path");
  return matches.front();
}

// "views": {"Name": {...}} changes a few parts of views inside an include:
// its name, whether it is shown, its rect, and the fields given of its label,
// icon or image (which it must already have).
void OverrideView(Build& build, const Where& where, View& view, const Json& node) {
  CheckKeys(where, node, {"name", "active", "rect", "label", "icon", "image"}, "view override");
  if (node.contains("name")) {
    std::string renamed = ReadString(where, node["name"], "name");
    if (renamed.empty()) Fail(where, "a view's \"name\" cannot be empty");
    view.name = renamed;
  }
  if (node.contains("active")) view.SetActive(ReadBool(where, node["active"], "active"));
  if (node.contains("rect")) ReadRect(where, node["rect"], view.rect);
  // An override edits a part and does not make one: giving a "label" to a view without one is an
  // error.
  auto need = [&](bool has, const char* part) {
    if (!has) Fail(where, std::string("has no ") + part + " to change");
  };
  if (node.contains("label")) {
    need(view.label.has_value(), "label");
    // Reads into the label that exists, so {"text": "Go"} changes the text and leaves size, color
    // and the rest.
    ReadLabel(where, node["label"], *view.label);
  }
  if (node.contains("image")) {
    need(view.image.has_value(), "image");
    ReadImage(build, where, node["image"], *view.image);
  }
  if (node.contains("icon")) {
    need(view.iconLabel.has_value(), "icon");
    const Json& icon = node["icon"];
    CheckKeys(where, icon, {"icon", "color"}, "icon");
    if (icon.contains("icon")) {
      view.iconLabel->icon = ReadString(where, icon["icon"], "icon");
      if (!build.resources.PictureFile(view.iconLabel->icon))
        Fail(where, "no picture \"" + view.iconLabel->icon + "\"");
    }
    if (icon.contains("color")) view.iconLabel->color = ReadColor(where, icon["color"]);
  }
}

// "bind": {"Name": binding} points a button's press, or a toggle's change,
// inside an include at another operation, so one part serves many screens.
void Rebind(Build& build, const Where& where, View& view, const Json& binding) {
  // A view with both a button and a toggle gets its button bound.
  if (view.button) {
    view.button->onClick = ReadBinding(build, where, view, binding);
  } else if (view.toggle) {
    auto action = ReadBinding(build, where, view, binding);
    // The handler from the included file is dropped first; appending alone would run both
    // operations on each change.
    view.toggle->onValueChanged.clear();
    view.toggle->onValueChanged.push_back([action](bool) { action(); });
  } else {
    Fail(where, "\"bind\": the view has no button or toggle to bind");
  }
}

// An include's "views" and "bind": the views inside are named as the
// included file names them, so every target is found before anything is
// renamed; then the bindings, then the overrides.
void ChangeIncludedViews(Build& build, const Where& where, View& view, const Json& node, const std::string& included) {
  // Holds pointers into the JSON, which stays in the loader's cache during the build, and to the
  // views found.
  std::vector<std::pair<View*, const Json*>> overrides, bindings;
  for (const char* key : {"views", "bind"}) {
    if (!node.contains(key)) continue;
    if (!node[key].is_object()) Fail(where, std::string("\"") + key + "\" must be an object");
    auto& list = std::string(key) == "views" ? overrides : bindings;
    for (const auto& [inner, value] : node[key].items())
      list.emplace_back(FindInside(where, view, inner, included, std::string("\"") + key + "\""), &value);
  }
  for (const auto& [target, value] : bindings) {
    // The place keeps the including file's scope with the inner view as its subject: errors name
    // the inner view, while a binding's "target" is a path in the including file.
    Where at{where.file, where.scopeRoot, target};
    Rebind(build, at, *target, *value);
  }
  for (const auto& [target, value] : overrides) {
    Where at{where.file, where.scopeRoot, target};
    OverrideView(build, at, *target, *value);
  }
}

// An include's "set": {"Class.field": value} sets the field on every
// component of that class inside it, which must have one at least.
void SetIncludedFields(Build& build, const Where& where, View& view, const Json& set, const std::string& included) {
  if (!set.is_object()) Fail(where, "\"set\" must be an object");
  for (const auto& [key, value] : set.items()) {
    // The text before the first dot is the class and all the rest is the field: "Card.title" sets
    // "title" on each "Card".
    size_t dot = key.find('.');
    if (dot == std::string::npos) Fail(where, "\"set\" keys are \"Class.field\", not \"" + key + "\"");
    std::string className = key.substr(0, dot);
    const ClassInfo* info = build.registry.Find(className);
    if (!info) Fail(where, "\"set\": unknown class \"" + className + "\"");
    std::vector<Component*> targets;
    view.GetComponentsInChildren<Component>(targets, true);
    int matched = 0;
    for (Component* c : targets)
      if (c->className() == className) {
        SetField(build, where, *c, *info, key.substr(dot + 1), value);
        ++matched;
      }
    // A "set" that reaches nothing is an error, so a class removed from the included file shows up
    // at load.
    if (matched == 0) Fail(where, "\"set\": no " + className + " inside \"" + included + "\"");
  }
}

// What an include's node may change of the included root: the views inside,
// its name, rect and "active", and fields of its components; it brings no
// parts or children of its own.
void AdjustInclude(Build& build, const Where& where, View& view, const Json& node, const std::string& name,
                   const std::string& included) {
  // Goes before the changes to the root, so that the inner views are still found under the names
  // of their own file. An override may address the root as well; what the node itself says is
  // applied later and wins.
  ChangeIncludedViews(build, where, view, node, included);
  if (!name.empty()) view.name = name;
  if (node.contains("rect")) ReadRect(where, node["rect"], view.rect);
  if (node.contains("active")) view.SetActive(ReadBool(where, node["active"], "active"));
  if (node.contains("set")) SetIncludedFields(build, where, view, node["set"], included);
  // The tree has been changed by the time this refuses, which does no harm: the throw makes
  // Instantiate remove all of it.
  for (const char* key : {"label", "image", "icon", "button", "toggle", "toggleGroup", "scroll", "canvasScaler",
                          "animation", "pointer", "components", "children"})
    if (node.contains(key))
      Fail(where, std::string("an include takes only name, rect, active, set, views and bind, not \"") + key + "\"");
}

void StartAnimations(View& view) {
  // Hidden views are started too; their animations stand still until shown, as the scene does not
  // advance hidden branches.
  if (view.animation && view.animation->playOnCreate) view.animation->Play();
  for (const auto& child : view.children()) StartAnimations(*child);
}

// A new view named `name` under `parent` (or a root), within the number of
// views an instantiation may make.
View* MakeView(Build& build, const Where& where, View* parent, const std::string& name) {
  if (name.empty()) Fail(where, "every view needs a \"name\"");
  // Counted before the view is made: with a limit of 1000, the 1000th view is built and the next
  // one throws. Views of included files count toward the same total.
  if (++build.views > kMaxTemplateViews)
    throw TemplateError(build.file + ": makes more than " + std::to_string(kMaxTemplateViews) +
                        " views, counting those of its includes (the last in " + where.file + ")");
  View* view = parent ? parent->AddChild(name) : build.scene.CreateRoot(name);
  // Parents are made before their children, so the first view made holds all the others and is
  // enough to undo the load.
  if (!build.top) build.top = view;
  return view;
}

}  // namespace

// Builds the view described by `node` under `parent` (or as a root). Returns
// the new view; work that needs the finished tree goes to build.deferred.
View* TemplateLoader::BuildView(Build& build, const std::string& file, View* scopeRoot, View* parent, const Json& node,
                                int depth) {
  // Children and includes both nest views, and every nested view costs
  // stack here and in each walk over the tree later, so both count.
  if (depth > kMaxTemplateDepth)
    throw TemplateError(file + ": views nest more than " + std::to_string(kMaxTemplateDepth) +
                        " deep, through \"children\" and \"include\" (do templates include each other?)");
  // Until the view exists, errors point at the parent with "/?" added; for a root without a parent
  // the path is just "?".
  Where where{file, scopeRoot, parent, parent != nullptr};
  CheckKeys(where, node, {"name",     "active",      "rect",   "label",        "image",     "icon",    "button",
                          "toggle",   "toggleGroup", "scroll", "canvasScaler", "animation", "pointer", "components",
                          "children", "include",     "set",    "views",        "bind",      "comment"},
            "view");
  std::string name = node.contains("name") ? ReadString(where, node["name"], "name") : "";

  if (node.contains("include")) {
    std::string included = ReadString(where, node["include"], "include");
    // The reference survives further loads of nested includes, because the cache holds each parsed
    // template by pointer.
    const Json& other = Load(included);
    // An include adds no view of its own: the included root stands directly under `parent`.
    // Passing no scope root gives that file its own, so its paths do not reach into this one.
    View* view = BuildView(build, included + ".json", nullptr, parent, other["root"], depth + 1);
    where.view = view;
    where.unmade = false;
    // When a file's own root is an include, the view it brought becomes the scope for the paths
    // written here.
    if (!where.scopeRoot) where.scopeRoot = view;
    AdjustInclude(build, where, *view, node, name, included);
    return view;
  }

  View* view = MakeView(build, where, parent, name);
  // The first view of a file is the one its paths start from; its children are handed the same
  // one.
  if (!scopeRoot) scopeRoot = view;
  where.scopeRoot = scopeRoot;
  where.view = view;
  where.unmade = false;
  if (node.contains("active")) view->SetActive(ReadBool(where, node["active"], "active"));
  ReadParts(build, where, *view, node);
  if (node.contains("components")) AddComponents(build, where, *view, node["components"]);
  if (node.contains("children")) {
    if (!node["children"].is_array()) Fail(where, "\"children\" must be a list");
    // Children come after the parts and components of their parent, and siblings keep the order of
    // the list.
    for (const auto& child : node["children"]) BuildView(build, file, scopeRoot, view, child, depth + 1);
  }
  return view;
}

View* TemplateLoader::Instantiate(Scene& scene, const std::string& resourcePath, View* parent) {
  const Json& json = Load(resourcePath);
  std::string file = resourcePath + ".json";
  Build build{scene, registry_, resources_, pictures_, {}, nullptr, 0, file};
  // A counter rather than a flag: an instantiation made while another is in progress must not
  // release components that the outer one still holds.
  ++scene.holdCreation;
  View* root = nullptr;
  try {
    try {
      root = BuildView(build, file, nullptr, parent, json["root"], 0);
      std::string templateName = resourcePath.substr(resourcePath.find_last_of('/') + 1);
      // "Prefabs/Map/Node" gives "Node(Clone)", replacing the name from the file. Without a slash
      // the search gives npos, and adding 1 wraps to 0, so the whole name is taken.
      root->name = templateName + "(Clone)";
      // The loop walks the vector itself, so queued work must not queue more. Animations start
      // afterwards, on a tree whose references are all in place.
      for (auto& work : build.deferred) work();
      StartAnimations(*root);
    } catch (const nlohmann::json::exception& e) {
      // Every field is checked before it is read; should one slip through,
      // the message still names the file.
      throw TemplateError(file + ": " + e.what());
    }
  } catch (...) {
    // The hold is given back on this path too, or no component of the scene would be created
    // again. The views removed next held their components uncreated, so none of those gets an
    // OnDestroy.
    --scene.holdCreation;
    if (build.top) scene.DestroyNow(build.top);
    throw;
  }
  // Nothing is created here if an outer instantiation still holds creation or the new root is
  // hidden; the components stay marked as uncreated for a later pass.
  --scene.holdCreation;
  // Components are created only now, with every field set, parents first.
  if (scene.holdCreation == 0 && root->activeInHierarchy()) scene.CreateComponentsBelow(*root);
  return root;
}

// The next load reads the file again. Not to be called while that template is being built, since
// BuildView walks a reference into the cached JSON. Remembered pictures are kept.
void TemplateLoader::Forget(const std::string& resourcePath) { cache_.erase(resourcePath); }

namespace {

using Parsed = std::shared_ptr<const Json>;

// What a parse ahead hands over: the template, or the message of the
// TemplateError it met. Only values cross the thread, never the exception
// itself, so that nothing the worker threw is read by the main thread while
// the worker lets go of it.
struct ParsedAhead {
  // Both members empty means the worker failed in some other way, and Load then parses the file
  // itself.
  Parsed parsed;
  std::string error;
};

// Reads and checks one template file; throws TemplateError.
Parsed ParseTemplate(const Resources& resources, const std::string& resourcePath) {
  std::string file = resourcePath + ".json";
  std::optional<std::string> text;
  try {
    // A missing file, an unreadable one and a malformed one all leave here as TemplateError, the
    // one type the worker thread turns into a message.
    text = resources.ReadText(resourcePath);
  } catch (const ResourceError& e) {
    throw TemplateError(file + ": " + e.what());
  }
  if (!text) throw TemplateError(file + ": template not found in " + resources.root().string());
  // Measured on the raw text, so a file nested too deeply is refused before the JSON is built.
  if (JsonNesting(*text) > kMaxJsonNesting)
    throw TemplateError(file + ": JSON nests deeper than " + std::to_string(kMaxJsonNesting) + " levels");
  auto json = ParseJson(*text);
  if (!json) {
    // Report where the JSON breaks, which ParseJson swallows.
    try {
      // Parsed a second time just for the exception, whose message tells where the text breaks.
      // The plain message below remains for text that this parser accepts but ParseJson did not.
      Json strict = Json::parse(*text);
      (void)strict;
    } catch (const nlohmann::json::exception& e) {
      // A syntax error, or a number too large for any type (out_of_range).
      throw TemplateError(file + ": not valid JSON: " + e.what());
    }
    throw TemplateError(file + ": not valid JSON");
  }
  // Callers index "root" without a test, so its presence and type are settled here.
  if (!json->is_object() || !json->contains("root") || !(*json)["root"].is_object())
    throw TemplateError(file + ": a template must be an object with a \"root\" view");
  // Const from here on: one parsed template is shared by every instantiation.
  return std::make_shared<const Json>(std::move(*json));
}

// Templates being parsed ahead, by resources folder and path; each is taken
// out by the first loader that needs it.
struct Ahead {
  Mutex mutex;
  std::map<std::pair<std::string, std::string>, std::shared_future<ParsedAhead>> parsing EARWISE_GUARDED_BY(mutex);

  static Ahead& Get() {
    // One table for the whole process, made on first use; C++ guarantees that two threads arriving
    // together still make one.
    static Ahead ahead;
    return ahead;
  }
  // Finding and removing happen under one lock, so a result goes to a single loader. Waiting for
  // it is left to the caller, after the lock is released; otherwise a slow parse would block
  // everyone using the table.
  std::optional<std::shared_future<ParsedAhead>> Take(const Resources& resources, const std::string& resourcePath) {
    MutexLock lock(mutex);
    auto it = parsing.find({resources.root().string(), resourcePath});
    if (it == parsing.end()) return std::nullopt;
    auto found = it->second;
    parsing.erase(it);
    return found;
  }
};

}  // namespace

#if defined(__cpp_lib_jthread)
std::jthread TemplateLoader::ParseAhead(const Resources& resources, const std::vector<std::string>& resourcePaths) {
  auto tasks = std::make_shared<std::vector<std::pair<std::string, std::promise<ParsedAhead>>>>();
  Ahead& ahead = Ahead::Get();
  {
    MutexLock lock(ahead.mutex);
    for (const auto& path : resourcePaths) {
      auto key = std::make_pair(resources.root().string(), path);
      // A path still waiting in the table is not parsed twice, which also takes care of duplicates
      // in the list.
      if (ahead.parsing.count(key)) continue;
      tasks->emplace_back(path, std::promise<ParsedAhead>());
      // Registered before the thread starts, so a Load arriving at any moment after this finds the
      // entry and waits instead of parsing the file again.
      ahead.parsing[key] = tasks->back().second.get_future().share();
    }
  }
  // Nothing left to do: the thread object returned is empty and no thread is started.
  if (tasks->empty()) return {};
  // Its own copy of the folder: the caller's may be gone before it is done.
  return std::jthread([tasks, folder = Resources(resources.root())] {
    // Each promise is given a value whatever happened to its file, so a loader waiting on it is
    // released. The work does not watch for a stop request, and destroying the returned jthread
    // joins it, so that waits for the whole list.
    for (auto& [path, promise] : *tasks) {
      ParsedAhead result;
      try {
        result.parsed = ParseTemplate(folder, path);
      } catch (const TemplateError& e) {
        result.error = e.what();
      } catch (...) {
        // Anything else (out of memory) is met again by the load itself.
      }
      promise.set_value(std::move(result));
    }
  });
}
#endif

const Json& TemplateLoader::Load(const std::string& resourcePath) {
  auto cached = cache_.find(resourcePath);
  // Errors are not cached: after a failed load, the next call for the same path tries the file
  // again.
  if (cached != cache_.end()) return *cached->second;
  Parsed stored;
  if (auto ahead = Ahead::Get().Take(resources_, resourcePath)) {
    // Blocks until the worker is done with this file, if it is not yet. The future stays in scope,
    // which keeps the result it refers to alive.
    const ParsedAhead& result = ahead->get();
    if (!result.error.empty()) throw TemplateError(result.error);
    stored = result.parsed;
  }
  // Reached when the file was not parsed ahead, or when the worker brought back neither a template
  // nor a message.
  if (!stored) stored = ParseTemplate(resources_, resourcePath);
  cache_[resourcePath] = stored;
  return *stored;
}

}  // namespace earwise
