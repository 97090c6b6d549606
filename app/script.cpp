/*
 * Reads a script into commands and then carries them out against a ScriptTarget. ParseScript cuts
 * the text into lines, Words cuts a line into words, and the entry of kVerbs named by the first
 * word fills in a ScriptCommand. The whole script is parsed before a caller gets any command, so a
 * mistake on the last line stops it before the first tap. RunScript then passes the commands one
 * by one to Run, which looks views up afresh for each. Parsing reports trouble by throwing
 * ScriptError, running by returning a Failure, where an empty one means success.
 */
#include "script.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <ostream>
#include <sstream>

#include "platform/input.h"
#include "platform/key_input.h"
#include "platform/registry.h"
#include "platform/scene.h"
#include "platform/store.h"
#include "platform/view.h"

namespace earwise {

namespace {

// Writes the same escapes that Words reads back: a quote, a backslash and a newline. The text a"b
// comes out as "a\"b".
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    if (ch == '\n') {
      out += "\\n";
      continue;
    }
    out += ch;
  }
  return out + "\"";
}

// Splits a line into words; a word in double quotes may hold spaces.
std::vector<std::string> Words(std::string_view text, int line) {
  std::vector<std::string> words;
  size_t i = 0;
  // The carriage return counts as a space because ParseScript cuts at the newline only, which
  // leaves one at the end of each line of a CRLF script.
  auto space = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; };
  while (i < text.size()) {
    while (i < text.size() && space(text[i])) ++i;
    // Trailing spaces bring the index to the end of the text, where there is no character left to
    // look at.
    if (i >= text.size()) break;
    std::string word;
    // The word is pushed even when nothing stands between the quotes, so "" is an argument of its
    // own and can stand for an empty text.
    if (text[i] == '"') {
      ++i;
      bool closed = false;
      while (i < text.size()) {
        char ch = text[i++];
        if (ch == '"') {
          closed = true;
          break;
        }
        if (ch == '\\') {
          // A backslash as the last character has nothing to escape; leaving the loop here reports
          // the word as not closed.
          if (i >= text.size()) break;
          char next = text[i++];
          if (next == 'n') word += '\n';
          else if (next == '"' || next == '\\') word += next;
          else throw ScriptError(line, std::string("unknown escape \\") + next + " in a quoted word");
          continue;
        }
        word += ch;
      }
      if (!closed) throw ScriptError(line, "a quoted word is not closed");
      // Without this, "a"b would quietly become two words, since the loop would start a new word
      // right after the closing quote.
      if (i < text.size() && !space(text[i])) throw ScriptError(line, "a quoted word must be followed by a space");
    } else {
      while (i < text.size() && !space(text[i])) {
        if (text[i] == '"') throw ScriptError(line, "a quote inside a word");
        word += text[i++];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

// A finite number; with `most`, no further from 0 than that.
double Number(const std::string& word, int line, const char* what,
              double most = std::numeric_limits<double>::infinity()) {
  double value = 0;
#if defined(__cpp_lib_to_chars)
  // from_chars succeeds on a leading number and stops at the rest, so the end is compared too:
  // "12px" stops after 12 and is refused.
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  bool read = error == std::errc() && end == word.data() + word.size();
#else
  // A library without from_chars for numbers with a point (the web build's):
  // strtod in the "C" locale the app never leaves, refusing what from_chars
  // would (a sign of +, hexadecimal).
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an older error would
  // make a good number look bad.
  errno = 0;
  value = std::strtod(word.c_str(), &end);
  bool read = !word.empty() && end == word.c_str() + word.size() && errno == 0 && word[0] != '+' &&
              word.find_first_of("xX") == std::string::npos;
#endif
  // Words such as "inf" and "nan" are read as numbers without an error, so finiteness needs its
  // own check.
  if (!read || !std::isfinite(value))
    throw ScriptError(line, std::string(what) + " must be a number, not \"" + word + "\"");
  if (std::fabs(value) > most) {
    // Only a finite bound gets here, because no finite value exceeds the default of infinity; the
    // conversion to an integer relies on that.
    const std::string m = std::to_string(static_cast<long long>(most));
    throw ScriptError(line, std::string(what) + " must be a number from -" + m + " to " + m + ", not " + word);
  }
  return value;
}

long long WholeNumber(const std::string& word, int line, const char* what, long long least, long long most) {
  long long value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // A number too large even for long long comes back as an error from from_chars, so it gets the
  // same message as one outside the range. A fraction such as 5.0 stops at the point and is
  // refused as well.
  if (error != std::errc() || end != word.data() + word.size() || value < least || value > most)
    throw ScriptError(line, std::string(what) + " must be a whole number from " + std::to_string(least) + " to " +
                                std::to_string(most) + ", not \"" + word + "\"");
  return value;
}

void Arguments(const std::vector<std::string>& words, size_t count, int line, const char* usage) {
  // The verb itself is the first word, hence the one added: drag takes 3 arguments and needs 4
  // words. Extra words are refused too, so a text with spaces fails here unless it is quoted.
  if (words.size() != count + 1) throw ScriptError(line, std::string("usage: ") + usage);
}

// A note name as people write it: a letter with an optional sharp or flat
// ("C#", "Db", "F\u266F"), as its note number 0..11.
std::optional<int> NoteNumber(const std::string& word) {
  if (word.empty()) return std::nullopt;
  // Semitones above C, indexed from A, which is why the row starts at 9.
  static constexpr int kLetters[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  const char letter = word[0];
  if (letter < 'A' || letter > 'G') return std::nullopt;
  int note = kLetters[letter - 'A'];
  const std::string accidental = word.substr(1);
  if (accidental == "#" || accidental == "\u266F") note += 1;
  else if (accidental == "b" || accidental == "\u266D") note += 11;
  else if (!accidental.empty()) return std::nullopt;
  // A flat adds 11, which is one less modulo 12 and keeps the sum from going negative. Cb gives 0
  // + 11 = 11, the same as B, and B# gives 11 + 1 = 12, which wraps to 0, the same as C.
  return note % 12;
}

}  // namespace

// Searches depth first, so a label deep under the first child comes before one directly on the
// second. The starting view's own label counts even if that view is hidden. The pointer refers to
// the label inside the view and lasts no longer than it.
const Label* FirstShownLabel(const View& view) {
  if (view.label) return &*view.label;
  for (const auto& child : view.children()) {
    // Skipping a hidden child skips everything below it as well.
    if (!child->activeSelf()) continue;
    if (const Label* label = FirstShownLabel(*child)) return label;
  }
  return nullptr;
}

std::string ScriptTooLarge() {
  return "a script is at most " + std::to_string(kMaxScriptBytes / (1024 * 1024)) + " MiB";
}

ScriptError::ScriptError(int line, const std::string& what)
    : std::runtime_error("line " + std::to_string(line) + ": " + what), line(line) {}

namespace {

using Kind = ScriptCommand::Kind;
using WordList = std::vector<std::string>;

// Each verb reads its words into the command; a wrong one throws.
void ParseTap(const WordList& words, int line, ScriptCommand& command) {
  Arguments(words, 1, line, "tap <view>");
  command.kind = Kind::Tap;
  command.target = words[1];
}

void ParseToggle(const WordList& words, int line, ScriptCommand& command) {
  Arguments(words, 2, line, "toggle <view> on|off");
  if (words[2] != "on" && words[2] != "off")
    throw ScriptError(line, "a toggle goes on or off, not \"" + words[2] + "\"");
  command.kind = Kind::Toggle;
  command.target = words[1];
  command.on = words[2] == "on";
}

void ParseDrag(const WordList& words, int line, ScriptCommand& command) {
  Arguments(words, 3, line, "drag <view> <dx> <dy>");
  command.kind = Kind::Drag;
  command.target = words[1];
  // The bound is checked on the double, before narrowing to float. Fractions and negative
  // distances are accepted.
  command.delta = {static_cast<float>(Number(words[2], line, "dx", kMaxDragPixels)),
                   static_cast<float>(Number(words[3], line, "dy", kMaxDragPixels))};
}

void ParseKey(const WordList& words, int line, ScriptCommand& command) {
  Arguments(words, 1, line, "key back|close|main");
  // Each key has a kind of its own because Run sends back to the target itself, while close and
  // main go through PressKey.
  if (words[1] == "back") command.kind = Kind::KeyBack;
  else if (words[1] == "close") command.kind = Kind::KeyClose;
  else if (words[1] == "main") command.kind = Kind::KeyMain;
  else throw ScriptError(line, "the keys are back, close and main, not \"" + words[1] + "\"");
}

void ParseKeyNote(const WordList& words, int line, ScriptCommand& command) {
  Arguments(words, 1, line, "key-note <note>");
  auto note = NoteNumber(words[1]);
  // This tests whether there is a note, not its value: C is number 0 and passes.
  if (!note) throw ScriptError(line, "a note is a letter A to G with # or b, not \"" + words[1] + "\"");
  command.kind = Kind::KeyNote;
  command.number = *note;
}

void ParseWait(const WordList& words, int line, ScriptCommand& command) {
  Arguments(words, 1, line, "wait <seconds>");
  command.kind = Kind::Wait;
  // Number's bound is the same on both sides of 0, and a wait may not be negative, so the range is
  // checked here instead.
  command.seconds = Number(words[1], line, "the wait");
  // An hour of frames is a mistyped script, not a demo.
  if (command.seconds < 0 || command.seconds > 3600)
    throw ScriptError(line, "a wait is 0 to 3600 seconds, not " + words[1]);
}

void ParseShot(const WordList& words, int line, ScriptCommand& command) {
  Arguments(words, 1, line, "shot <file.png>");
  command.kind = Kind::Shot;
  command.target = words[1];
}

void ParseExpectText(const WordList& words, int line, ScriptCommand& command) {
  Arguments(words, 2, line, "expect-text <view> \"<text>\"");
  command.kind = Kind::ExpectText;
  command.target = words[1];
  command.text = words[2];
}

void ParseExpectState(const WordList& words, int line, ScriptCommand& command) {
  Arguments(words, 2, line, "expect-state <Class> <State>");
  command.kind = Kind::ExpectState;
  command.target = words[1];
  command.text = words[2];
}

void ParseDumpStore(const WordList& words, int line, ScriptCommand& command) {
  Arguments(words, 0, line, "dump-store");
  command.kind = Kind::DumpStore;
}

void ParseStoreInt(const WordList& words, int line, ScriptCommand& command) {
  Arguments(words, 2, line, "store-int <key> <n>");
  command.kind = Kind::StoreInt;
  command.target = words[1];
  // Held to 32 bits here because Run later casts the number to int without another check.
  command.number = WholeNumber(words[2], line, "the number", INT32_MIN, INT32_MAX);
}

void ParseStoreText(const WordList& words, int line, ScriptCommand& command) {
  Arguments(words, 2, line, "store-text <key> \"<text>\"");
  command.kind = Kind::StoreText;
  command.target = words[1];
  command.text = words[2];
}

void ParseSeed(const WordList& words, int line, ScriptCommand& command) {
  Arguments(words, 1, line, "seed <n>");
  command.kind = Kind::Seed;
  // The range is that of uint32_t, to which Run casts the seed.
  command.number = WholeNumber(words[1], line, "the seed", 0, UINT32_MAX);
}

struct Verb {
  std::string_view name;
  void (*parse)(const WordList& words, int line, ScriptCommand& command);
};

// Names are compared whole, so the order does not matter and "key" does not catch "key-note". A
// new verb needs an entry here, a Kind, and a case in Run.
constexpr Verb kVerbs[] = {
    {"tap", ParseTap},
    {"toggle", ParseToggle},
    {"drag", ParseDrag},
    {"key", ParseKey},
    {"key-note", ParseKeyNote},
    {"wait", ParseWait},
    {"shot", ParseShot},
    {"expect-text", ParseExpectText},
    {"expect-state", ParseExpectState},
    {"dump-store", ParseDumpStore},
    {"store-int", ParseStoreInt},
    {"store-text", ParseStoreText},
    {"seed", ParseSeed},
};

}  // namespace

std::optional<ScriptCommand> ParseScriptLine(std::string_view text, int line) {
  size_t first = text.find_first_not_of(" \t\r");
  // A # starts a comment only as the first character that is not a space. Further on it belongs to
  // its word, which lets key-note take C#.
  if (first == std::string_view::npos || text[first] == '#') return std::nullopt;
  std::vector<std::string> words = Words(text, line);
  ScriptCommand command;
  command.line = line;
  for (const Verb& verb : kVerbs) {
    // There is at least one word, since the check above found a character that is not a space.
    if (verb.name != words[0]) continue;
    verb.parse(words, line, command);
    return command;
  }
  throw ScriptError(line, "unknown command \"" + words[0] + "\"");
}

std::vector<ScriptCommand> ParseScript(std::string_view text) {
  if (text.size() > kMaxScriptBytes) throw ScriptError(0, ScriptTooLarge());
  std::vector<ScriptCommand> commands;
  int line = 0;
  size_t at = 0;
  // The comparison includes the end, so an empty script or one ending in a newline yields a last
  // empty line, which gives no command. For "tap A\nseed 1", 12 bytes long, the lines start at 0
  // and 6, and the next start, 13, ends the loop.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    ++line;
    if (end - at > kMaxScriptLineBytes)
      throw ScriptError(line, "the line is " + std::to_string(end - at) + " bytes long; a line is at most " +
                                  std::to_string(kMaxScriptLineBytes));
    // Blank lines and comments add no command but have been counted, so the numbers in messages
    // match the script's own lines.
    if (auto command = ParseScriptLine(text.substr(at, end - at), line)) commands.push_back(std::move(*command));
    at = end + 1;
  }
  return commands;
}

View* FindScriptView(Scene& scene, const std::string& path) {
  size_t slash = path.find('/');
  // Without a slash the position is npos, and substr then returns the whole path.
  std::string first = path.substr(0, slash);
  View* view = scene.Find(first);
  // A root can be reached by its name even when Find did not return it. If several roots share the
  // name, the last one is taken.
  if (!view)
    for (const auto& root : scene.roots())
      if (root->name == first) view = root.get();
  if (!view || slash == std::string::npos) return view;
  return view->Find(path.substr(slash + 1));
}

// An empty result means the class is known but nothing of it is alive; an unknown class throws
// instead. Two components in the same state give two entries.
std::vector<std::string> LiveStates(Scene& scene, const ComponentRegistry& registry, const std::string& className) {
  const ClassInfo* info = registry.Find(className);
  if (!info) throw std::runtime_error("no component class \"" + className + "\"");
  if (!info->readState) throw std::runtime_error("class " + className + " reports no state");
  std::vector<std::string> states;
  std::function<void(const View&)> visit = [&](const View& view) {
    // A view that is no longer alive hides its whole subtree from the result. Views that are
    // merely inactive are still visited.
    if (!view.IsAlive()) return;
    for (const auto& component : view.components())
      if (component->IsAlive() && component->className() == className) states.push_back(info->readState(*component));
    for (const auto& child : view.children()) visit(*child);
  };
  for (const auto& root : scene.roots()) visit(*root);
  return states;
}

std::string FormatStore(const KeyValueStore& store) {
  std::ostringstream out;
  // Only strings are quoted, so the number 5 and the text "5" can be told apart.
  for (const auto& [key, value] : store.Entries())
    out << key << " = " << (value.isInt ? std::to_string(value.intValue) : Quote(value.stringValue)) << "\n";
  return out.str();
}

namespace {

// What went wrong with a command; nothing when it did what it says.
using Failure = std::optional<std::string>;

Failure Missing(const ScriptCommand& command) {
  return "no view \"" + command.target + "\" (a name must be shown, and so must a path's first view)";
}

Failure TapOrDrag(const ScriptCommand& command, ScriptTarget& target) {
  View* v = FindScriptView(target.scene(), command.target);
  if (!v) return Missing(command);
  // A path can lead to a hidden view, which a finger could not touch.
  if (!v->activeInHierarchy()) return "view \"" + command.target + "\" is hidden";
  if (command.kind == Kind::Tap) target.input().Tap(*v);
  else target.input().Drag(*v, command.delta);
  // Destructions are applied before the next command looks up its view. The pointer found above
  // must not be used after this.
  target.scene().ApplyDestructions();
  return {};
}

Failure Toggle(const ScriptCommand& command, ScriptTarget& target) {
  View* v = FindScriptView(target.scene(), command.target);
  if (!v) return Missing(command);
  if (!v->toggle) return "view \"" + command.target + "\" is not a toggle";
  // A toggle that already shows the wanted value passes without a tap, even when it is hidden,
  // because this comes before the check for that.
  if (v->toggle->isOn == command.on) return {};
  if (!v->activeInHierarchy()) return "toggle \"" + command.target + "\" is hidden";
  // What lies under the centre is found, and its name copied, before the tap, since the tap may
  // change or destroy it. It serves only the failure message.
  View* hit = target.input().HitTest(target.input().ScreenCenter(*v));
  std::string hitName = hit ? Quote(hit->name) : "nothing";
  // The plain pointer may dangle once destructions are applied; the reference can be tested for
  // whether the view is still there.
  Ref<View> toggle(v);
  target.input().Tap(*v);
  target.scene().ApplyDestructions();
  // A toggle that its own tap destroyed counts as a failure, since its value can no longer be
  // read.
  if (!toggle || toggle->toggle->isOn != command.on)
    return "tapping the centre of toggle \"" + command.target + "\" hit " + hitName + " and did not turn it " +
           (command.on ? "on" : "off");
  return {};
}

Failure PressKey(const ScriptCommand& command, ScriptTarget& target) {
  KeyInput* keys = target.scene().services().keys;
  if (!keys) return "this host has no keys to press";
  // Run sends only close, main and note keys here, so the last branch is the note.
  if (command.kind == Kind::KeyClose) keys->CloseButton();
  else if (command.kind == Kind::KeyMain) keys->MainButton();
  else keys->NoteKey(static_cast<int>(command.number));
  target.scene().ApplyDestructions();
  return {};
}

Failure ExpectText(const ScriptCommand& command, ScriptTarget& target) {
  View* v = FindScriptView(target.scene(), command.target);
  if (!v) return Missing(command);
  const Label* label = FirstShownLabel(*v);
  if (!label) return "view \"" + command.target + "\" shows no label";
  // The match is exact, including case and spaces. Both texts are quoted in the message so that
  // such differences show.
  if (label->text != command.text)
    return "expected " + command.target + " to read " + Quote(command.text) + ", saw " + Quote(label->text);
  return {};
}

Failure ExpectState(const ScriptCommand& command, ScriptTarget& target) {
  std::vector<std::string> states;
  try {
    states = LiveStates(target.scene(), target.registry(), command.target);
  } catch (const std::exception& e) {
    // An unknown class or one without a state becomes an ordinary failure, which RunScript reports
    // with the command's line.
    return e.what();
  }
  if (states.empty()) return "expected " + command.target + " in " + command.text + ", saw none alive";
  bool found = false;
  std::string seen;
  for (const auto& state : states) {
    // One component in the expected state is enough: with Idle and Playing alive, expecting
    // Playing passes. The loop still goes on to list every state for the message.
    found = found || state == command.text;
    seen += (seen.empty() ? "" : ", ") + state;
  }
  if (!found) return "expected " + command.target + " in " + command.text + ", saw " + seen;
  return {};
}

Failure Run(const ScriptCommand& command, ScriptTarget& target, std::ostream& out) {
  switch (command.kind) {
    case Kind::Tap:
    case Kind::Drag:
      return TapOrDrag(command, target);
    case Kind::Toggle:
      return Toggle(command, target);
    case Kind::KeyBack:
      target.Back();
      return {};
    case Kind::KeyClose:
    case Kind::KeyMain:
    case Kind::KeyNote:
      return PressKey(command, target);
    case Kind::Wait:
      target.Advance(command.seconds);
      return {};
    case Kind::Shot: {
      std::string error;
      if (!target.Shot(command.target, error)) return "could not write " + command.target + ": " + error;
      return {};
    }
    case Kind::ExpectText:
      return ExpectText(command, target);
    case Kind::ExpectState:
      return ExpectState(command, target);
    case Kind::DumpStore:
      // Flushed at once, so the dump is out before the next command runs.
      out << FormatStore(target.store()) << std::flush;
      return {};
    case Kind::StoreInt:
      target.store().SetInt(command.target, static_cast<int>(command.number));
      return {};
    case Kind::StoreText:
      target.store().SetString(command.target, command.text);
      return {};
    case Kind::Seed:
      if (!target.Reseed(static_cast<uint32_t>(command.number))) return "this host cannot restart its random numbers";
      return {};
  }
  // A kind without a case above would end here and count as done.
  return {};
}

}  // namespace

ScriptOutcome RunScript(const std::vector<ScriptCommand>& commands, ScriptTarget& target, std::ostream& out) {
  for (const ScriptCommand& command : commands) {
    if (target.Quitting()) return {.passed = true, .quit = true, .line = command.line, .message = "the app quit"};
    // The condition is true when there is a message, that is, when the command failed.
    if (Failure failure = Run(command, target, out))
      return {.passed = false, .quit = false, .line = command.line, .message = *failure};
  }
  return {.passed = true, .quit = target.Quitting(), .line = 0, .message = {}};
}

}  // namespace earwise
