// map-render: builds the start scene on the desktop host with a chosen
// progress, lets the home screen settle on its map and writes PNGs, so the
// lesson maps can be looked at without a phone.
//
//   map-render OUT_DIR
//
// Writes home.png (note map, days 0-2 done, day 3 current), home_scrolled.png
// (the same map further down), home_sharp.png (sharp names, the black-key
// days), chords.png (the chord map) and chords_sharp.png.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "core/data_manager.h"
#include "host/desktop/desktop_host.h"
#include "keyboard/keybord_note.h"
#include "platform/view.h"
#include "screens/home/main_manager.h"
#include "start_scene.h"

namespace {

using namespace earwise;

struct Shot {
  std::string file;
  int mode;  // 0 notes, 1 chords
  bool sharp;
  int currentUnlock;
  int notesDone;    // days 0 .. notesDone-1 carry stars
  float scrollToY;  // content y of the shown map, < 0: where the map opened
};

bool Render(const std::filesystem::path& dir, const Shot& shot) {
  MemoryStore store;
  store.SetInt("modeselect", shot.mode);
  store.SetInt("noteformat", shot.sharp ? 1 : 0);
  store.SetInt("hadPlayedIntro", 1);
  DesktopHost::Options options;
  options.seed = 1;
  options.vsync = false;
  options.store = &store;
  DesktopHost host(options);
  RegisterAppComponents(host.registry());
  BuildStartScene(host.scene(), {.intro = false});

  DataManager& data = *DataManager::instance;
  data.scoreData.currentUnlock = shot.currentUnlock;
  for (int d = 0; d < shot.notesDone; ++d) data.scoreData.score[static_cast<size_t>(d)] = 3 - d % 3;
  data.UpdateStar();
  // The chord track: the first days done, a few open.
  data.scoreChordData.unlockList = {1, 2, 3, 38, 39};
  data.scoreChordData.score[0] = 3;
  data.scoreChordData.score[1] = 2;
  data.UpdateChordStar();

  host.RunHeadless(0.1);
  MainManager& home = *MainManager::Instance();
  home.state = home.RestingState();
  if (shot.scrollToY >= 0) {
    View& content = shot.mode != 0 ? *home.chordContent : *home.noteContent;
    content.SetLocalPosition({content.localPosition().x, shot.scrollToY});
  }
  host.RunHeadless(0.5);
  std::string out = (dir / shot.file).string();
  if (!host.SaveScreenshot(out)) {
    std::cerr << "map-render: could not write " << out << "\n";
    return false;
  }
  std::cout << "wrote " << out << "\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: map-render OUT_DIR\n";
    return 2;
  }
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const Shot shots[] = {
      {"home.png", 0, false, 3, 3, -1},
      {"home_scrolled.png", 0, false, 3, 3, 4 * 225},
      {"home_late.png", 0, false, 31, 31, 27 * 225},
      {"home_sharp.png", 0, true, 31, 31, 37 * 225},
      {"chords.png", 1, false, 0, 0, -1},
      {"chords_late.png", 1, false, 0, 0, 33 * 225},
      {"chords_sharp.png", 1, true, 0, 0, 23 * 225},
      {"chords_sharp_late.png", 1, true, 0, 0, 36 * 225},
  };
  bool ok = true;
  try {
    for (const Shot& shot : shots) ok = Render(dir, shot) && ok;
  } catch (const std::exception& e) {
    std::cerr << "map-render: " << e.what() << "\n";
    return 1;
  }
  return ok ? 0 : 1;
}
