#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace earwise {

class ComponentRegistry;
class InputRouter;
class KeyValueStore;
struct Label;
class Scene;
class View;

// One line of a scripted run, as `earwise --script FILE` reads it:
//
//   tap <view>                  a finger on the centre of the view
//   toggle <view> on|off        a tap when the toggle shows the other value
//   drag <view> <dx> <dy>       a finger from the centre, by screen pixels (y up)
//   key back                    the back key, which quits (Ctrl+Q)
//   key close                   the key for the screen's close or back button (Escape)
//   key main                    the key for the screen's main button (Space)
//   key-note <note>             the computer's or a MIDI instrument's key for
//                               a note: C, C#, Db, ..., B (also with ♯ or ♭)
//   wait <seconds>              let the app run
//   shot <file.png>             write the frame shown now
//   expect-text <view> "<text>" the view's label (or the first shown label below it)
//   expect-state <Class> <State>
//   dump-store                  print every stored key and value
//   store-int <key> <n>         write a number to the store
//   store-text <key> "<text>"   write a text to the store (records are read
//                               at start, so they count from the next start)
//   seed <n>                    restart the random numbers from seed n, so
//                               what follows plays the same on every run
//
// A view is a name (the first shown view of that name) or a path "A/B/C"
// (the first segment by name, then children, hidden ones too). Words with
// spaces go in double quotes, with \" and \\ inside. Lines starting with #
// and blank lines are skipped.
struct ScriptCommand {
  enum class Kind {
    Tap,
    Toggle,
    Drag,
    KeyBack,
    KeyClose,
    KeyMain,
    KeyNote,
    Wait,
    Shot,
    ExpectText,
    ExpectState,
    DumpStore,
    StoreInt,
    StoreText,
    Seed
  };
  Kind kind = Kind::Wait;
  int line = 0;
  std::string target;  // the view path, the file, or the class name
  std::string text;    // the expected text or state, or the text to store
  bool on = false;
  long long number = 0;  // the number to store, the seed, or the note number
  Vec2 delta;
  double seconds = 0;
  bool operator==(const ScriptCommand&) const = default;
};

// Bounds of a script: far beyond any written by hand, and short of what
// would take the memory of the run (a script that is a device, /dev/zero,
// never ends). A drag beyond kMaxDragPixels is a typo: no screen is that
// wide, and a float would not hold every one.
inline constexpr size_t kMaxScriptBytes = 4 * 1024 * 1024;
inline constexpr size_t kMaxScriptLineBytes = 64 * 1024;
inline constexpr double kMaxDragPixels = 100000;
// What a script larger than kMaxScriptBytes is told.
std::string ScriptTooLarge();

// A line that cannot be read, or a command that cannot be carried out; the
// message starts with "line N: ".
struct ScriptError : std::runtime_error {
  ScriptError(int line, const std::string& what);
  int line;
};

// Nothing for a blank line or a comment; throws ScriptError otherwise.
std::optional<ScriptCommand> ParseScriptLine(std::string_view text, int line);
// Every command of a script, or the first error.
std::vector<ScriptCommand> ParseScript(std::string_view text);

// What a script drives: the app on some host.
class ScriptTarget {
 public:
  virtual ~ScriptTarget() = default;
  virtual Scene& scene() = 0;
  virtual InputRouter& input() = 0;
  virtual const ComponentRegistry& registry() = 0;
  virtual KeyValueStore& store() = 0;
  // Lets the app run for `seconds` (virtual or real time, as the host goes).
  virtual void Advance(double seconds) = 0;
  virtual void Back() = 0;
  // Writes the frame shown now; false (with a reason) when it cannot.
  virtual bool Shot(const std::string& file, std::string& error) = 0;
  // True once the app or the user asked to quit.
  virtual bool Quitting() = 0;
  // Restarts the app's random numbers from `seed`; false when this host's
  // cannot be restarted.
  virtual bool Reseed(uint32_t /*seed*/) { return false; }
};

struct ScriptOutcome {
  bool passed = true;
  bool quit = false;    // the app quit before the script's end
  int line = 0;         // the failing line
  std::string message;  // what was expected and what was seen
};

// Runs the commands in order, stopping at the first failed expectation or
// error (a missing view, a screenshot that cannot be written). Output of
// dump-store goes to `out`.
ScriptOutcome RunScript(const std::vector<ScriptCommand>& commands, ScriptTarget& target, std::ostream& out);

// The view named by a script path, or null.
View* FindScriptView(Scene& scene, const std::string& path);
// The label a view shows: its own, or the first shown one below it; null
// when none (what expect-text reads).
const Label* FirstShownLabel(const View& view);
// The states of the live components of a registered class, in tree order.
// Throws std::runtime_error when the class is unknown or reports no state.
std::vector<std::string> LiveStates(Scene& scene, const ComponentRegistry& registry, const std::string& className);
// The store as dump-store prints it: one `key = value` line per key, strings
// quoted.
std::string FormatStore(const KeyValueStore& store);

}  // namespace earwise
