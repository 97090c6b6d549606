#include "platform/template.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <string_view>
#include <set>

#include "platform/controls.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/scene.h"

namespace earwise {

// One instantiation in progress: where errors point, and the work that must
// wait until the whole tree exists (view references, bindings).
struct TemplateLoader::Build {
  Scene& scene;
  ComponentRegistry& registry;
  Resources& resources;
  std::vector<std::function<void()>> deferred;
  View* top = nullptr;  // the first view made, removed again if the load fails
  // Pictures looked up so far (their natural size; none when missing): the
  // maps name the same stars and locks dozens of times.
  std::map<std::string, std::optional<Vec2>>* pictures = nullptr;
};
using Build = TemplateLoader::Build;

namespace {

// Where a piece of template text sits, for error messages.
// The view's path is worked out only for a message: building it for every
// view of every instance would cost more than the rest of the load.
struct Where {
  std::string file;
  View* scopeRoot = nullptr;  // view paths in this file are relative to it
  Ref<View> view;             // the view being built, once made
  Ref<View> parent;           // until then, the view it goes under

  std::string ViewPath() const {
    if (view) return view->Path();
    return parent ? parent->Path() + "/?" : "?";
  }
};

[[noreturn]] void Fail(const Where& where, const std::string& message) {
  throw TemplateError(where.file + ": view \"" + where.ViewPath() + "\": " + message);
}

// A short list searched in place: every view of every instance passes
// through here, and a set built for each would cost more than the search.
void CheckKeys(const Where& where, const Json& object, std::initializer_list<std::string_view> allowed,
               std::string_view what) {
  if (!object.is_object()) Fail(where, std::string(what) + " must be an object");
  for (const auto& [key, value] : object.items())
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
      Fail(where, "unknown " + std::string(what) + " key \"" + key + "\"");
}

Vec2 ReadVec2(const Where& where, const Json& v, const std::string& key) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
    Fail(where, "\"" + key + "\" must be [x, y]");
  return {v[0].get<float>(), v[1].get<float>()};
}

float ReadFloat(const Where& where, const Json& v, const std::string& key) {
  if (!v.is_number()) Fail(where, "\"" + key + "\" must be a number");
  return v.get<float>();
}

bool ReadBool(const Where& where, const Json& v, const std::string& key) {
  if (!v.is_boolean()) Fail(where, "\"" + key + "\" must be true or false");
  return v.get<bool>();
}

std::string ReadString(const Where& where, const Json& v, const std::string& key) {
  if (!v.is_string()) Fail(where, "\"" + key + "\" must be a string");
  return v.get<std::string>();
}

Color ReadColor(const Where& where, const Json& v) {
  try {
    return ParseColor(v);
  } catch (const FieldError& e) {
    Fail(where, e.what());
  }
}

View* Resolve(const Where& where, const std::string& path) {
  if (path.empty() || path == ".") return where.scopeRoot;
  View* found = where.scopeRoot->Find(path);
  if (!found) Fail(where, "no view at path \"" + path + "\"");
  return found;
}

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
  if (node.contains("inset")) {
    const Json& inset = node["inset"];
    if (!inset.is_array() || inset.size() != 4) Fail(where, "\"inset\" must be [left, bottom, right, top]");
    rect.SetOffsetMin({inset[0].get<float>(), inset[1].get<float>()});
    rect.SetOffsetMax({-inset[2].get<float>(), -inset[3].get<float>()});
  }
}

TextAlign ReadAlign(const Where& where, const Json& v) {
  static const std::map<std::string, TextAlign> names = {
      {"topLeft", TextAlign::TopLeft},       {"top", TextAlign::Top},       {"topRight", TextAlign::TopRight},
      {"left", TextAlign::Left},             {"center", TextAlign::Center}, {"right", TextAlign::Right},
      {"bottomLeft", TextAlign::BottomLeft}, {"bottom", TextAlign::Bottom}, {"bottomRight", TextAlign::BottomRight}};
  auto it = names.find(ReadString(where, v, "align"));
  if (it == names.end()) Fail(where, "unknown alignment \"" + v.get<std::string>() + "\"");
  return it->second;
}

void ReadLabel(const Where& where, const Json& node, Label& label) {
  CheckKeys(where, node, {"text", "size", "color", "align", "bold", "rich", "wrap", "lineSpacing"}, "label");
  if (node.contains("text")) label.text = ReadString(where, node["text"], "text");
  if (node.contains("size")) label.fontSize = ReadFloat(where, node["size"], "size");
  if (node.contains("color")) label.color = ReadColor(where, node["color"]);
  if (node.contains("align")) label.align = ReadAlign(where, node["align"]);
  if (node.contains("bold")) label.bold = ReadBool(where, node["bold"], "bold");
  if (node.contains("rich")) label.richText = ReadBool(where, node["rich"], "rich");
  if (node.contains("wrap")) label.wrap = ReadBool(where, node["wrap"], "wrap");
  if (node.contains("lineSpacing")) label.lineSpacing = ReadFloat(where, node["lineSpacing"], "lineSpacing");
}

// The width and height an SVG declares, used as a picture's natural size.
float SvgAttribute(const std::string& head, const std::string& name) {
  size_t svg = head.find("<svg");
  if (svg == std::string::npos) return 0;
  size_t at = head.find(" " + name + "=\"", svg);
  if (at == std::string::npos || at > head.find('>', svg)) return 0;
  try {
    return std::stof(head.substr(at + name.size() + 3));
  } catch (const std::exception&) {
    return 0;
  }
}

Vec2 SvgSize(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string head(2048, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  return {SvgAttribute(head, "width"), SvgAttribute(head, "height")};
}

std::optional<Vec2> PictureSize(Build& build, const std::string& picture) {
  if (build.pictures)
    if (auto known = build.pictures->find(picture); known != build.pictures->end()) return known->second;
  std::optional<Vec2> size;
  if (auto file = build.resources.PictureFile(picture))
    size = file->extension() == ".svg" ? SvgSize(*file) : Vec2{0, 0};
  if (build.pictures) (*build.pictures)[picture] = size;
  return size;
}

void ReadImage(Build& build, const Where& where, const Json& node, Image& image) {
  CheckKeys(where, node,
            {"color", "picture", "fill", "fillMethod", "clockwise", "radius", "outline", "outlineColor", "shadow",
             "raycast", "preserveAspect"},
            "image");
  if (node.contains("color")) image.color = ReadColor(where, node["color"]);
  if (node.contains("picture")) {
    image.picture = ReadString(where, node["picture"], "picture");
    auto size = PictureSize(build, image.picture);
    if (!size) Fail(where, "no picture \"" + image.picture + "\"");
    if (size->x > 0 || size->y > 0) image.naturalSize = *size;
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
  for (const auto& k : node["keys"]) {
    CheckKeys(where, k, {"t", "scale", "rotation", "offset", "alpha"}, "animation key");
    AnimationKey key;
    key.time = k.contains("t") ? ReadFloat(where, k["t"], "t") : 0;
    if (key.time < last) Fail(where, "animation keys must be in time order");
    last = key.time;
    if (k.contains("scale")) {
      if (k["scale"].is_number()) key.scale = {k["scale"].get<float>(), k["scale"].get<float>()};
      else key.scale = ReadVec2(where, k["scale"], "scale");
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
  if (node.is_string()) {
    call = node.get<std::string>();
  } else {
    CheckKeys(where, node, {"call", "arg", "target"}, "binding");
    if (!node.contains("call")) Fail(where, "a binding needs \"call\"");
    call = ReadString(where, node["call"], "call");
    if (node.contains("arg")) {
      if (!node["arg"].is_number_integer()) Fail(where, "a binding's \"arg\" must be an integer");
      arg = node["arg"].get<int>();
    }
    if (node.contains("target")) targetPath = ReadString(where, node["target"], "target");
  }
  size_t dot = call.find('.');
  if (dot == std::string::npos) Fail(where, "binding \"" + call + "\" must be \"Class.Operation\"");
  std::string className = call.substr(0, dot);
  std::string operation = call.substr(dot + 1);
  const ClassInfo* info = build.registry.Find(className);
  if (!info) Fail(where, "binding \"" + call + "\": unknown class \"" + className + "\"");
  bool known = arg ? info->intOperations.count(operation) > 0 : info->operations.count(operation) > 0;
  if (!known)
    Fail(where, "binding \"" + call + "\": " + className + " has no operation \"" + operation + "\"" +
                    (arg ? " taking an int" : " without arguments"));
  Ref<View> from(&view);
  if (!targetPath.empty()) {
    auto shared = std::make_shared<Ref<View>>();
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

void ReadParts(Build& build, const Where& where, View& view, const Json& node) {
  if (node.contains("rect")) ReadRect(where, node["rect"], view.rect);
  if (node.contains("label")) ReadLabel(where, node["label"], view.label.emplace());
  if (node.contains("image")) ReadImage(build, where, node["image"], view.image.emplace());
  if (node.contains("icon")) {
    const Json& icon = node["icon"];
    CheckKeys(where, icon, {"icon", "color"}, "icon");
    IconLabel& part = view.iconLabel.emplace();
    if (icon.contains("icon")) {
      part.icon = ReadString(where, icon["icon"], "icon");
      if (!PictureSize(build, part.icon)) Fail(where, "no picture \"" + part.icon + "\"");
    }
    if (icon.contains("color")) part.color = ReadColor(where, icon["color"]);
  }
  if (node.contains("button")) {
    const Json& b = node["button"];
    CheckKeys(where, b, {"onClick", "interactable"}, "button");
    Button& button = view.button.emplace();
    if (b.contains("interactable")) button.interactable = ReadBool(where, b["interactable"], "interactable");
    if (b.contains("onClick")) button.onClick = ReadBinding(build, where, view, b["onClick"]);
  }
  if (node.contains("toggleGroup")) {
    const Json& g = node["toggleGroup"];
    CheckKeys(where, g, {"allowSwitchOff"}, "toggleGroup");
    ToggleGroup& group = view.toggleGroup.emplace();
    if (g.contains("allowSwitchOff")) group.allowSwitchOff = ReadBool(where, g["allowSwitchOff"], "allowSwitchOff");
  }
  if (node.contains("toggle")) {
    const Json& t = node["toggle"];
    CheckKeys(where, t, {"isOn", "interactable", "group", "graphic", "onValueChanged"}, "toggle");
    Toggle& toggle = view.toggle.emplace();
    if (t.contains("isOn")) toggle.isOn = ReadBool(where, t["isOn"], "isOn");
    if (t.contains("interactable")) toggle.interactable = ReadBool(where, t["interactable"], "interactable");
    if (t.contains("onValueChanged")) {
      auto action = ReadBinding(build, where, view, t["onValueChanged"]);
      toggle.onValueChanged.push_back([action](bool) { action(); });
    }
    Ref<View> self(&view);
    std::string group = t.contains("group") ? ReadString(where, t["group"], "group") : "";
    std::string graphic = t.contains("graphic") ? ReadString(where, t["graphic"], "graphic") : "";
    build.deferred.push_back([self, where, group, graphic] {
      Toggle& toggle = *self->toggle;
      if (!group.empty()) {
        toggle.group = Ref<View>(Resolve(where, group));
        if (!toggle.group->toggleGroup) Fail(where, "toggle group \"" + group + "\" has no toggleGroup part");
      }
      if (!graphic.empty()) {
        toggle.graphic = Ref<View>(Resolve(where, graphic));
        toggle.graphic->SetActive(toggle.isOn);
      }
    });
  }
  if (node.contains("scroll")) {
    const Json& s = node["scroll"];
    CheckKeys(where, s, {"content", "horizontal", "vertical", "clamp"}, "scroll");
    ScrollView& scroll = view.scrollView.emplace();
    if (s.contains("horizontal")) scroll.horizontal = ReadBool(where, s["horizontal"], "horizontal");
    if (s.contains("vertical")) scroll.vertical = ReadBool(where, s["vertical"], "vertical");
    if (s.contains("clamp")) scroll.clamp = ReadBool(where, s["clamp"], "clamp");
    if (s.contains("content")) {
      Ref<View> self(&view);
      std::string content = ReadString(where, s["content"], "content");
      build.deferred.push_back([self, where, content] { self->scrollView->content = Ref<View>(Resolve(where, content)); });
    }
  }
  if (node.contains("canvasScaler")) {
    const Json& c = node["canvasScaler"];
    CheckKeys(where, c, {"reference", "match"}, "canvasScaler");
    CanvasScaler& scaler = view.canvasScaler.emplace();
    if (c.contains("reference")) scaler.referenceResolution = ReadVec2(where, c["reference"], "reference");
    if (c.contains("match")) scaler.matchWidthOrHeight = ReadFloat(where, c["match"], "match");
  }
  if (node.contains("animation")) ReadAnimation(where, node["animation"], view.animation.emplace());
  if (node.contains("pointer")) {
    const Json& p = node["pointer"];
    CheckKeys(where, p, {"onPointerDown", "onBeginDrag", "onEndDrag"}, "pointer");
    PointerEvents& events = view.pointerEvents.emplace();
    if (p.contains("onPointerDown")) events.onPointerDown = ReadBinding(build, where, view, p["onPointerDown"]);
    if (p.contains("onBeginDrag")) events.onBeginDrag = ReadBinding(build, where, view, p["onBeginDrag"]);
    if (p.contains("onEndDrag")) events.onEndDrag = ReadBinding(build, where, view, p["onEndDrag"]);
  }
}

void SetField(Build& build, const Where& where, Component& component, const ClassInfo& info, const std::string& field,
              const Json& value) {
  auto setter = info.fields.find(field);
  if (setter == info.fields.end()) Fail(where, info.name + " has no field \"" + field + "\"");
  Ref<Component> target(&component);
  auto fn = setter->second;
  build.deferred.push_back([target, where, fn, field, value, name = info.name] {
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
    Component& attached = *view.AttachComponent(info->create());
    if (entry.contains("fields")) {
      if (!entry["fields"].is_object()) Fail(where, "\"fields\" must be an object");
      for (const auto& [field, value] : entry["fields"].items()) SetField(build, where, attached, *info, field, value);
    }
  }
}

void StartAnimations(View& view) {
  if (view.animation && view.animation->playOnCreate) view.animation->Play();
  for (const auto& child : view.children()) StartAnimations(*child);
}

}  // namespace

// Builds the view described by `node` under `parent` (or as a root). Returns
// the new view; work that needs the finished tree goes to build.deferred.
View* TemplateLoader::BuildView(Build& build, const std::string& file, View* scopeRoot, View* parent,
                                const Json& node, int depth) {
  if (depth > 32) throw TemplateError(file + ": templates include each other too deeply (a cycle?)");
  Where where{file, scopeRoot, Ref<View>(), Ref<View>(parent)};
  CheckKeys(where, node,
            {"name", "active", "rect", "label", "image", "icon", "button", "toggle", "toggleGroup", "scroll",
             "canvasScaler", "animation", "pointer", "components", "children", "include", "set", "comment"},
            "view");
  std::string name = node.contains("name") ? ReadString(where, node["name"], "name") : "";

  if (node.contains("include")) {
    std::string included = ReadString(where, node["include"], "include");
    const Json& other = Load(included);
    View* view = BuildView(build, included + ".json", nullptr, parent, other["root"], depth + 1);
    where.view = Ref<View>(view);
    if (!name.empty()) view->name = name;
    if (node.contains("rect")) ReadRect(where, node["rect"], view->rect);
    if (node.contains("active")) view->SetActive(ReadBool(where, node["active"], "active"));
    if (node.contains("set")) {
      if (!node["set"].is_object()) Fail(where, "\"set\" must be an object");
      for (const auto& [key, value] : node["set"].items()) {
        size_t dot = key.find('.');
        if (dot == std::string::npos) Fail(where, "\"set\" keys are \"Class.field\", not \"" + key + "\"");
        std::string className = key.substr(0, dot);
        const ClassInfo* info = build.registry.Find(className);
        if (!info) Fail(where, "\"set\": unknown class \"" + className + "\"");
        std::vector<Component*> targets;
        view->GetComponentsInChildren<Component>(targets, true);
        int matched = 0;
        for (Component* c : targets)
          if (c->className() == className) {
            SetField(build, where, *c, *info, key.substr(dot + 1), value);
            ++matched;
          }
        if (matched == 0) Fail(where, "\"set\": no " + className + " inside \"" + included + "\"");
      }
    }
    for (const char* key : {"label", "image", "icon", "button", "toggle", "toggleGroup", "scroll", "canvasScaler",
                            "animation", "pointer", "components", "children"})
      if (node.contains(key)) Fail(where, std::string("an include takes only name, rect, active and set, not \"") + key + "\"");
    return view;
  }

  if (name.empty()) Fail(where, "every view needs a \"name\"");
  View* view = parent ? parent->AddChild(name) : build.scene.CreateRoot(name);
  if (!build.top) build.top = view;
  if (!scopeRoot) scopeRoot = view;
  where.scopeRoot = scopeRoot;
  where.view = Ref<View>(view);
  if (node.contains("active")) view->SetActive(ReadBool(where, node["active"], "active"));
  ReadParts(build, where, *view, node);
  if (node.contains("components")) AddComponents(build, where, *view, node["components"]);
  if (node.contains("children")) {
    if (!node["children"].is_array()) Fail(where, "\"children\" must be a list");
    for (const auto& child : node["children"]) BuildView(build, file, scopeRoot, view, child, depth);
  }
  return view;
}

View* TemplateLoader::Instantiate(Scene& scene, const std::string& resourcePath, View* parent) {
  const Json& json = Load(resourcePath);
  Build build{scene, registry_, resources_, {}};
  build.pictures = &pictures_;
  std::string file = resourcePath + ".json";
  ++scene.holdCreation;
  View* root = nullptr;
  try {
    root = BuildView(build, file, nullptr, parent, json["root"], 0);
    std::string templateName = resourcePath.substr(resourcePath.find_last_of('/') + 1);
    root->name = templateName + "(Clone)";
    for (auto& work : build.deferred) work();
    StartAnimations(*root);
  } catch (...) {
    --scene.holdCreation;
    if (build.top) scene.DestroyNow(build.top);
    throw;
  }
  --scene.holdCreation;
  // Components are created only now, with every field set, parents first.
  if (scene.holdCreation == 0 && root->activeInHierarchy()) scene.CreateComponentsBelow(*root);
  return root;
}

const Json& TemplateLoader::Load(const std::string& resourcePath) {
  auto cached = cache_.find(resourcePath);
  if (cached != cache_.end()) return *cached->second;
  std::string file = resourcePath + ".json";
  auto text = resources_.ReadText(resourcePath);
  if (!text) throw TemplateError(file + ": template not found in " + resources_.root().string());
  auto json = ParseJson(*text);
  if (!json) {
    // Report where the JSON breaks, which ParseJson swallows.
    try {
      Json strict = Json::parse(*text);
      (void)strict;
    } catch (const nlohmann::json::parse_error& e) {
      throw TemplateError(file + ": not valid JSON: " + e.what());
    }
    throw TemplateError(file + ": not valid JSON");
  }
  if (!json->is_object() || !json->contains("root") || !(*json)["root"].is_object())
    throw TemplateError(file + ": a template must be an object with a \"root\" view");
  auto stored = std::make_shared<const Json>(std::move(*json));
  cache_[resourcePath] = stored;
  return *stored;
}

}  // namespace earwise
