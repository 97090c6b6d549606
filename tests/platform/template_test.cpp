/*
 * Loads view templates from JSON through a headless host and checks the trees they make and the
 * errors they give. The success tests read templates from the test data folder, inspect the views
 * and the fields of Probe, then tap and toggle through the host so that bindings run. The failure
 * test writes its own templates to a temporary folder, loads them on another host and compares the
 * messages. Components log to the shared list behind Events(), which is emptied before a test
 * starts, so an empty list after failed loads shows that no component was created.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/headless/headless_host.h"
#include "platform/resources.h"
#include "platform/template.h"
#include "test_components.h"

namespace earwise {
namespace {

using test::Events;
using test::Probe;

class TemplateTest : public testing::Test {
 protected:
  // Runs after the host member is built and before the test body. Registration has to come before
  // the first Instantiate, because templates name component classes by string and an unregistered
  // one is refused as unknown.
  void SetUp() override {
    Events().clear();
    test::RegisterTestComponents(host.registry());
  }
  HeadlessHost host{HeadlessHost::Options{.resources = EARWISE_TEST_DATA}};
};

TEST_F(TemplateTest, BuildsTheTreeSetsFieldsThenCreatesParentsFirst) {
  View* parent = host.scene().CreateRoot("Canvas");
  View* demo = host.scene().Instantiate("Prefabs/Demo", parent);
  EXPECT_EQ(demo->name, "Demo(Clone)");
  EXPECT_EQ(demo->parent(), parent);

  // The pointer is checked with ASSERT because the lines below read through it; EXPECT would carry
  // on into a null dereference.
  auto* probe = demo->GetComponent<Probe>();
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->className(), "Probe");
  EXPECT_EQ(probe->number, 7);
  EXPECT_FLOAT_EQ(probe->speed, 0.5f);
  EXPECT_TRUE(probe->flag);
  EXPECT_EQ(probe->colour, test::Colour::Blue);
  EXPECT_EQ(probe->tint, Color::FromBytes(54, 133, 181));
  EXPECT_EQ(probe->target.get(), demo->Find("Panel/Title")) << "references resolve to hidden views too";
  ASSERT_EQ(probe->targets.size(), 2u);

  // The included widget: its own references resolve inside it, and "set"
  // reached its component.
  View* slot = demo->Find("Slot");
  ASSERT_NE(slot, nullptr);
  auto* widget = slot->GetComponent<Probe>();
  EXPECT_EQ(widget->tag, "widget");
  EXPECT_EQ(widget->number, 3);
  EXPECT_EQ(widget->target.get(), slot->Find("Inner"));
  EXPECT_EQ(slot->rect.sizeDelta, Vec2(300, 90)) << "the include's rect overrides the template's";

  // The whole list is compared, so an extra creation, a missing one or a swapped order fails too.
  // The tag in front of the colon is itself a field of the component, so it also shows that fields
  // were in place when creation ran.
  EXPECT_EQ(Events(), (std::vector<std::string>{"demo:create", "widget:create"}))
      << "created once every field is set, parents first";
  EXPECT_FALSE(demo->Find("Pick/Check")->activeSelf()) << "a toggle's graphic follows its value";
  EXPECT_EQ(demo->Find("Pick/Check")->image->naturalSize, Vec2(64, 64)) << "read from the picture";
}

TEST_F(TemplateTest, BindingsCallTheNearestComponentOfTheirClass) {
  View* demo = host.scene().Instantiate("Prefabs/Demo", host.scene().CreateRoot("Canvas"));
  auto* probe = demo->GetComponent<Probe>();
  host.Tap("Go");
  EXPECT_EQ(probe->pressed, 1);
  // The toggle drives two things at once: its binding passes 2 to the component, and its graphic,
  // hidden while the toggle was off, becomes active.
  host.SetToggle("Pick", true);
  EXPECT_EQ(probe->lastArg, 2);
  EXPECT_TRUE(demo->Find("Pick/Check")->activeSelf());
}

// One part included twice: as it is, and renamed, restyled and bound to
// other operations of the screen that includes it.
TEST_F(TemplateTest, AnIncludeRebindsAndRestylesTheViewsInsideIt) {
  // Both pads come from the same part, and their bindings end at the one Probe on the including
  // screen. That is why a single pair of counters can tell the pads apart: pressed goes 1, 1, 1, 2
  // over the four inputs below, while lastArg becomes 5, then 1, then stays at 1.
  View* screen = host.scene().Instantiate("Prefabs/TwoPads", host.scene().CreateRoot("Canvas"));
  auto* probe = screen->GetComponent<Probe>();
  ASSERT_NE(probe, nullptr);

  host.Tap("PadA/PadButton");
  EXPECT_EQ(probe->pressed, 1) << "the part's own binding";
  host.Tap("PadB/PadBButton");
  EXPECT_EQ(probe->pressed, 1) << "rebound away from Press";
  EXPECT_EQ(probe->lastArg, 5) << "rebound with its argument";
  host.SetToggle("PadA/PadToggle", true);
  EXPECT_EQ(probe->lastArg, 1);
  // PadB's toggle now counts as a press. Had its old binding run as well, or instead, pressed
  // would not be exactly 2; lastArg is left over from PadA's toggle.
  host.SetToggle("PadB/PadToggle", true);
  EXPECT_EQ(probe->pressed, 2) << "a rebound toggle calls only its new operation";
  EXPECT_EQ(probe->lastArg, 1);

  EXPECT_EQ(host.Get("PadA/PadButton/PadText").label->text, "First");
  // The override gives a new text and colour and leaves the weight out, so bold has to come from
  // the part. This catches an override that rebuilds the label from defaults instead of changing
  // it.
  const Label& second = *host.Get("PadB/PadBButton/PadText").label;
  EXPECT_EQ(second.text, "Second");
  EXPECT_EQ(second.color, Color::FromBytes(255, 255, 255));
  EXPECT_TRUE(second.bold) << "fields not named keep the part's values";
  EXPECT_FLOAT_EQ(second.fontSize, 35);
  View& icon = host.Get("PadB/PadToggle/PadIcon");
  EXPECT_EQ(icon.iconLabel->color, Color::FromBytes(230, 90, 90));
  EXPECT_EQ(icon.iconLabel->icon, "Icons/check");
  EXPECT_EQ(icon.rect.sizeDelta, Vec2(44, 44));
  EXPECT_EQ(host.Get("PadA/PadToggle/PadIcon").rect.sizeDelta, Vec2(48, 48)) << "the other copy is untouched";
}

TEST_F(TemplateTest, MistakesFailTheLoadNamingTheFileAndTheView) {
  namespace fs = std::filesystem;
  // The process id in the folder name keeps test processes running at the same time from
  // overwriting or deleting each other's files.
  fs::path root = fs::temp_directory_path() / ("earwise-templates-" + std::to_string(::getpid()));
  fs::create_directories(root / "Prefabs");
  // Views nested 6,000 deep through children, a label of 1 MB, a file of
  // 5 MB, eleven thousand views through includes of includes: each must be
  // refused with a message, not crash or ask the renderer for gigabytes.
  auto nested = [](int levels) {
    // A level adds one object and one array, so nested(1) gives {"root": {"name": "V", "children":
    // [{"name": "Leaf"}]}}. With 100 levels the JSON is 202 deep, under the parser's 512, and the
    // limit of 64 views has to answer. With 6000 it is 12,002 deep, and the JSON limit must stop
    // it first.
    std::string text = R"({"root": )";
    for (int i = 0; i < levels; ++i) text += R"({"name": "V", "children": [)";
    text += R"({"name": "Leaf"})";
    for (int i = 0; i < levels; ++i) text += "]}";
    return text + "}";
  };
  // 1 << 20 is 1,048,576 characters, the number the expected message quotes. The file stays well
  // under 4 MiB, so the label limit is what refuses it and not the file size.
  const std::string huge = R"({"root": {"name": "A", "label": {"text": ")" + std::string(1 << 20, 'x') + R"("}}})";
  // 5 << 20 is 5,242,880 bytes, over the 4 MiB limit of 4,194,304. The text is not in a label, so
  // the label limit cannot be the one that answers.
  const std::string tooLarge = R"({"root": {"name": "A", "comment": ")" + std::string(5 << 20, 'x') + R"("}})";
  // Ten views, then ten includes of the one before, three times over.
  const auto tenOf = [](const char* part) {
    // Wrapping multiplies the views about tenfold: Ten, Hundred and Thousand stay below the limit
    // of 5000, and Myriad goes past it with more than ten thousand. The tree is just a few levels
    // deep, so the depth limit of 64 plays no part, and the files stay tiny.
    std::string children;
    // The comma goes before an element, except the first, since JSON allows no trailing one.
    for (int i = 0; i < 10; ++i) children += std::string(i ? "," : "") + R"({"include": "Prefabs/)" + part + "\"}";
    return R"({"root": {"name": "A", "children": [)" + children + "]}}";
  };
  std::string ten = R"({"root": {"name": "A", "children": [)";
  for (int i = 0; i < 9; ++i) ten += std::string(i ? "," : "") + R"({"name": "V"})";
  ten += "]}}";
  // One template file and the error its load must give. The oversized numbers are picked to look
  // harmless once cut down: 4294967301 is 2^32 + 5, which would turn into a plain 5 if it were
  // squeezed into a 32-bit int without a check.
  struct Case {
    // Used as the file name without its extension, so it is also what the includes of other cases
    // refer to.
    const char* name;
    std::string json;
    // A piece of the expected message, not the whole of it. Null marks a valid template that
    // exists to be included and is not loaded by itself.
    const char* message;
  } cases[] = {
      {"UnknownClass", R"({"root": {"name": "A", "components": [{"type": "Nope"}]}})",
       "Prefabs/UnknownClass.json: view \"Canvas/A\": unknown component class \"Nope\""},
      {"UnknownOperation",
       R"({"root": {"name": "A", "children": [{"name": "B", "button": {"onClick": "Probe.Fly"}}]}})",
       "view \"Canvas/A/B\": binding \"Probe.Fly\": Probe has no operation \"Fly\""},
      {"WrongArgument", R"({"root": {"name": "A", "button": {"onClick": {"call": "Probe.Press", "arg": 1}}}})",
       "Probe has no operation \"Press\" taking an int"},
      {"UnknownField", R"({"root": {"name": "A", "components": [{"type": "Probe", "fields": {"speeed": 1}}]}})",
       "Probe has no field \"speeed\""},
      {"BadFieldValue", R"({"root": {"name": "A", "components": [{"type": "Probe", "fields": {"number": "x"}}]}})",
       "Probe.number: expected an integer"},
      {"BadEnum", R"({"root": {"name": "A", "components": [{"type": "Probe", "fields": {"colour": "Pink"}}]}})",
       "unknown enumeration value \"Pink\""},
      {"MissingView", R"({"root": {"name": "A", "components": [{"type": "Probe", "fields": {"target": "B/C"}}]}})",
       "no view at path \"B/C\""},
      {"UnknownKey", R"({"root": {"name": "A", "lable": {}}})", "unknown view key \"lable\""},
      {"MissingPicture", R"({"root": {"name": "A", "image": {"picture": "Vevorer/9"}}})", "no picture \"Vevorer/9\""},
      {"NotJson", R"({"root": )", "Prefabs/NotJson.json: not valid JSON"},
      {"NoRoot", R"({"views": []})", "a template must be an object with a \"root\" view"},
      // Found by fuzzing: the parser reports a number beyond a double as out
      // of range, not as a syntax error, and that escaped the loader.
      {"HugeNumber", R"({"root": {"name": "A", "rect": {"pos": [1e999, 0]}}})",
       "Prefabs/HugeNumber.json: not valid JSON: [json.exception.out_of_range.406]"},
      {"MissingInclude", R"({"root": {"name": "A", "children": [{"include": "Prefabs/Gone"}]}})",
       "Prefabs/Gone.json: template not found"},
      {"SelfInclude", R"({"root": {"name": "A", "children": [{"include": "Prefabs/SelfInclude"}]}})",
       "views nest more than 64 deep"},
      {"BindUnknownView",
       R"({"root": {"name": "A", "children": [{"include": "Prefabs/Part", "bind": {"Nope": "Probe.Press"}}]}})",
       "Prefabs/BindUnknownView.json: view \"Canvas/A/Part\": \"bind\": no view \"Nope\" inside \"Prefabs/Part\""},
      {"BindUnknownPath",
       R"({"root": {"name": "A", "children": [{"include": "Prefabs/Part", "bind": {"Go/Nope": "Probe.Press"}}]}})",
       "\"bind\": no view at path \"Go/Nope\" inside \"Prefabs/Part\""},
      {"BindUnknownOperation",
       R"({"root": {"name": "A", "children": [{"include": "Prefabs/Part", "name": "Top", "bind": {"Go": "Probe.Fly"}}]}})",
       "Prefabs/BindUnknownOperation.json: view \"Canvas/A/Part/Go\": binding \"Probe.Fly\": Probe has no operation "
       "\"Fly\""},
      {"BindUnknownClass",
       R"({"root": {"name": "A", "children": [{"include": "Prefabs/Part", "bind": {"Go": "Nobody.Exit"}}]}})",
       "view \"Canvas/A/Part/Go\": binding \"Nobody.Exit\": unknown class \"Nobody\""},
      {"BindNoControl",
       R"({"root": {"name": "A", "children": [{"include": "Prefabs/Part", "bind": {"Text": "Probe.Press"}}]}})",
       "view \"Canvas/A/Part/Go/Text\": \"bind\": the view has no button or toggle to bind"},
      {"BindAmbiguous",
       R"({"root": {"name": "A", "children": [{"include": "Prefabs/Part", "bind": {"Twin": "Probe.Press"}}]}})",
       "\"Twin\" names 2 views inside \"Prefabs/Part\"; give its path"},
      {"OverrideMissingPart",
       R"({"root": {"name": "A", "children": [{"include": "Prefabs/Part", "views": {"Go": {"label": {"text": "x"}}}}]}})",
       "view \"Canvas/A/Part/Go\": has no label to change"},
      {"OverrideUnknownKey",
       R"({"root": {"name": "A", "children": [{"include": "Prefabs/Part", "views": {"Text": {"button": {}}}}]}})",
       "unknown view override key \"button\""},
      {"Part", R"({"root": {"name": "Part", "children": [
         {"name": "Go", "image": {}, "button": {"onClick": "Probe.Press"},
          "children": [{"name": "Text", "label": {"text": "Go"}}, {"name": "Twin"}]},
         {"name": "Other", "children": [{"name": "Twin"}]}]}})",
       nullptr},
      {"DeepChildren", nested(100), "Prefabs/DeepChildren.json: views nest more than 64 deep"},
      {"DeeperChildren", nested(6000), "Prefabs/DeeperChildren.json: JSON nests deeper than 512 levels"},
      {"HugeLabel", huge, "view \"Canvas/A\": label \"text\" is 1048576 bytes long; a label holds at most 16384"},
      {"HugeFile", tooLarge, "HugeFile.json is larger than 4 MiB"},
      {"HugeFontSize", R"({"root": {"name": "A", "label": {"text": "x", "size": 1e9}}})",
       "view \"Canvas/A\": \"size\" must be a number from -500 to 500"},
      {"FarPosition", R"({"root": {"name": "A", "rect": {"pos": [0, 1e9]}}})",
       "\"pos\" must be [x, y], two numbers from -100000 to 100000"},
      {"Ten", ten, nullptr},
      {"Hundred", tenOf("Ten"), nullptr},
      {"Thousand", tenOf("Hundred"), nullptr},
      {"Myriad", tenOf("Thousand"),
       "Prefabs/Myriad.json: makes more than 5000 views, counting those of its includes (the last in "
       "Prefabs/Ten.json)"},
      {"InsetOfText", R"({"root": {"name": "A", "rect": {"stretch": true, "inset": ["8", 0, 0, 0]}}})",
       "Prefabs/InsetOfText.json: view \"Canvas/A\": \"inset\" must be [left, bottom, right, top], four numbers"},
      {"HugePosition", R"({"root": {"name": "A", "rect": {"pos": [1e300, 0]}}})",
       "\"pos\" must be [x, y], two numbers"},
      {"FractionalColour", R"({"root": {"name": "A", "image": {"color": [1.5, 0, 0]}}})",
       "channels must be whole numbers 0..255"},
      {"WrappingArgument",
       R"({"root": {"name": "A", "button": {"onClick": {"call": "Probe.Select", "arg": 4294967301}}}})",
       "a binding's \"arg\" must be an integer that fits an int"},
      {"WrappingField",
       R"({"root": {"name": "A", "components": [{"type": "Probe", "fields": {"number": 4294967301}}]}})",
       "Probe.number: expected an integer that fits an int"},
      {"FloatField", R"({"root": {"name": "A", "components": [{"type": "Probe", "fields": {"number": 2.5}}]}})",
       "Probe.number: expected an integer"},
  };
  // Every file is written before the first load, because cases include parts that stand later in
  // the table, as BindUnknownView does with Part. The stream is a temporary, so it is flushed and
  // closed at the end of each statement, before anything reads the file.
  for (const auto& c : cases) std::ofstream(root / "Prefabs" / (std::string(c.name) + ".json")) << c.json;

  // Parsed at the load, and parsed ahead on another thread (as a start
  // does): the same mistakes, the same messages, at the same moment.
  for (bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "parsed ahead" : "parsed at the load");
    // Declared outside the if so that the loads below can run while the thread is still parsing;
    // inside it, the destructor would join at once and the two would never overlap. Being declared
    // before the host, it is joined after the host is gone, at the end of the pass.
    std::jthread parsing;
    if (ahead) {
      // Gone has no file. Listing it checks that a template missing during the early parse is
      // still reported when the load asks for it, with the same message.
      std::vector<std::string> paths = {"Prefabs/Gone"};
      for (const auto& c : cases) paths.push_back(std::string("Prefabs/") + c.name);
      parsing = TemplateLoader::ParseAhead(Resources(root), paths);
    }
    HeadlessHost broken{HeadlessHost::Options{.resources = root}};
    test::RegisterTestComponents(broken.registry());
    View* canvas = broken.scene().CreateRoot("Canvas");
    for (const auto& c : cases) {
      if (!c.message) continue;  // a part the others include
      SCOPED_TRACE(c.name);
      try {
        // Parts are left out of the loads but not out of the early parse, so the including cases
        // can meet them already parsed.
        broken.scene().Instantiate(std::string("Prefabs/") + c.name, canvas);
        // Reached when Instantiate returns normally. Without it, a template that loads by mistake
        // would pass unnoticed.
        ADD_FAILURE() << "loaded";
      } catch (const TemplateError& e) {
        // Just TemplateError is caught, so an exception of another type, such as one straight from
        // the JSON parser, leaves the test and fails it. The comparison looks for the message
        // anywhere in the text and prints the full text on a mismatch.
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
      // The canvas is shared by the cases of a pass, so views left by one failure would show up in
      // the cases after it as well.
      EXPECT_TRUE(canvas->children().empty()) << "a failed load leaves nothing behind";
    }
    EXPECT_TRUE(Events().empty()) << "no component of a failed load was created";
  }
  // The parsing thread was joined when its pass ended, so nothing is reading the folder any more.
  fs::remove_all(root);
}

}  // namespace
}  // namespace earwise
