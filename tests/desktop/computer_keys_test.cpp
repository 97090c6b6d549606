// The computer's keys on the desktop host: which SDL key events become note
// keys and the main button, and the letters offered for the hints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/desktop/computer_keys.h"
#include "host/desktop/desktop_host.h"
#include "platform/component.h"

namespace earwise {
namespace {

// What reached the app, as "note 4", "main" and "close".
class Heard : public KeyInput::Listener {
 public:
  void OnNoteKey(int note) override { presses.push_back("note " + std::to_string(note)); }
  void OnMainButton() override { presses.push_back("main"); }
  void OnCloseButton() override { presses.push_back("close"); }
  std::vector<std::string> presses;
};

// Whether a fixed step saw the back key.
class BackWatcher : public Component {
 public:
  bool seen = false;

 protected:
  // The flag latches, because one Advance may run several fixed steps and a later step without the
  // key must not erase an earlier sighting.
  void OnFixedStep() override { seen = seen || device().BackPressed(); }
};

// Each test gets its own host and feeds it hand-made SDL events straight through HandleEvent, so
// the outcome does not depend on SDL's queue or on a focused window. What the host's key input
// reports is collected in heard_, in order.
class ComputerKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the host is built, since SDL reads these variables when it starts its video and
    // audio. The last argument 0 keeps a driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    DesktopHost::Options options;
    options.width = 320;
    options.height = 568;
    options.vsync = false;
    host_ = std::make_unique<DesktopHost>(options);
    host_->keys().SetListener(&heard_);
  }
  // heard_ is declared after host_ and so is destroyed first; detaching it here keeps the host
  // from holding a pointer to a dead listener.
  void TearDown() override { host_->keys().SetListener(nullptr); }

  void Key(SDL_Scancode scancode, Uint16 mod = KMOD_NONE, Uint8 repeat = 0, Uint32 type = SDL_KEYDOWN) {
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat;
    event.key.keysym.scancode = scancode;
    // A real key event carries both the physical position and the symbol the layout gives it, so
    // the symbol is derived from the scancode here rather than left at 0.
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    event.key.keysym.mod = mod;
    host_->HandleEvent(event);
  }

  std::unique_ptr<DesktopHost> host_;
  Heard heard_;
};

TEST_F(ComputerKeysTest, ThePianoRowPlaysTheTwelveNotesAndSpacePressesTheMainButton) {
  // The index is the note number, in semitones: A is 0, W is 1 and J is 11.
  const SDL_Scancode row[] = {SDL_SCANCODE_A, SDL_SCANCODE_W, SDL_SCANCODE_S, SDL_SCANCODE_E,
                              SDL_SCANCODE_D, SDL_SCANCODE_F, SDL_SCANCODE_T, SDL_SCANCODE_G,
                              SDL_SCANCODE_Y, SDL_SCANCODE_H, SDL_SCANCODE_U, SDL_SCANCODE_J};
  std::vector<std::string> expected;
  for (int n = 0; n < 12; ++n) {
    Key(row[n]);
    expected.push_back("note " + std::to_string(n));
    // Checks the mapping in the other direction too, from note to key, so the two cannot drift
    // apart.
    EXPECT_EQ(ScancodeOfNote(n), row[n]);
  }
  Key(SDL_SCANCODE_SPACE);
  expected.push_back("main");
  EXPECT_EQ(heard_.presses, expected);
}

TEST_F(ComputerKeysTest, RepeatsReleasesShortcutsAndOtherKeysPlayNothing) {
  struct Case {
    const char* what;
    SDL_Scancode scancode;
    Uint16 mod;
    Uint8 repeat;
    Uint32 type;
  } cases[] = {
      {"a held key repeating", SDL_SCANCODE_A, KMOD_NONE, 1, SDL_KEYDOWN},
      {"a key coming up", SDL_SCANCODE_A, KMOD_NONE, 0, SDL_KEYUP},
      {"Ctrl+S", SDL_SCANCODE_S, KMOD_LCTRL, 0, SDL_KEYDOWN},
      {"Alt+F", SDL_SCANCODE_F, KMOD_RALT, 0, SDL_KEYDOWN},
      {"the system key with J", SDL_SCANCODE_J, KMOD_LGUI, 0, SDL_KEYDOWN},
      {"a held Space repeating", SDL_SCANCODE_SPACE, KMOD_NONE, 1, SDL_KEYDOWN},
      {"K, past the octave", SDL_SCANCODE_K, KMOD_NONE, 0, SDL_KEYDOWN},
      {"Q", SDL_SCANCODE_Q, KMOD_NONE, 0, SDL_KEYDOWN},
      {"Return", SDL_SCANCODE_RETURN, KMOD_NONE, 0, SDL_KEYDOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Key(c.scancode, c.mod, c.repeat, c.type);
    // The list is not cleared between cases: one stray press fails its own case and those after
    // it, so the first failure is the one to look at.
    EXPECT_EQ(heard_.presses, std::vector<std::string>{});
  }
  // Shift is no shortcut: a capital letter still plays.
  Key(SDL_SCANCODE_A, KMOD_LSHIFT);
  EXPECT_EQ(heard_.presses, std::vector<std::string>{"note 0"});
}

// The back key quits, so on a computer it takes Ctrl+Q; Escape presses the
// screen's close or back button and is never the back key.
TEST_F(ComputerKeysTest, EscapeClosesAndCtrlQIsTheBackKey) {
  auto* watcher = host_->scene().CreateRoot("Watcher")->AddComponent<BackWatcher>();
  Key(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(heard_.presses, std::vector<std::string>{"close"});
  Key(SDL_SCANCODE_ESCAPE, KMOD_NONE, 1);
  EXPECT_EQ(heard_.presses, std::vector<std::string>{"close"}) << "a held Escape closes one thing";
  host_->Advance(0.03);  // a frame with a fixed step
  EXPECT_FALSE(watcher->seen);
  Key(SDL_SCANCODE_Q);
  Key(SDL_SCANCODE_Q, KMOD_LALT);
  host_->Advance(0.03);
  EXPECT_FALSE(watcher->seen) << "Q alone, or with Alt, is no back key";
  Key(SDL_SCANCODE_Q, KMOD_LCTRL);
  host_->Advance(0.03);
  EXPECT_TRUE(watcher->seen);
  EXPECT_EQ(heard_.presses, std::vector<std::string>{"close"}) << "Ctrl+Q is no note either";
}

TEST_F(ComputerKeysTest, TheHintsNameTheKeysOfThisLayout) {
  // SDL's offscreen driver has the US layout.
  const std::array<std::string, 12> expected = {"A", "W", "S", "E", "D", "F", "T", "G", "Y", "H", "U", "J"};
  EXPECT_EQ(host_->keys().hints, expected);
  EXPECT_EQ(ComputerKeyNames(), expected);
}

}  // namespace
}  // namespace earwise
