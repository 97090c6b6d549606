// Template loading: the input is a template file, which may include the
// shipped templates and name every component class of the app. Loading must
// build a tree or throw TemplateError, never crash, hang or overflow.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/headless/headless_host.h"
#include "platform/template.h"
#include "platform/view.h"
#include "start_scene.h"

#ifndef EARWISE_SOURCE_RESOURCES
#error "the fuzz target includes the shipped templates"
#endif

namespace {

using namespace earwise;
namespace fs = std::filesystem;

// A resources folder of its own: the shipped one linked in, plus the
// input as "Prefabs/Fuzz".
struct Folder {
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "earwise-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    const fs::path shipped = EARWISE_SOURCE_RESOURCES;
    for (const auto& entry : fs::directory_iterator(shipped))
      if (entry.path().filename() != "Prefabs") fs::create_symlink(entry.path(), root / entry.path().filename());
    fs::create_directories(root / "Prefabs");
    for (const auto& entry : fs::directory_iterator(shipped / "Prefabs"))
      fs::create_symlink(entry.path(), root / "Prefabs" / entry.path().filename());
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Folder folder;
  static HeadlessHost* host = [] {
    HeadlessHost::Options options;
    options.resources = folder.root;
    auto* made = new HeadlessHost(options);
    RegisterAppComponents(made->registry());
    return made;
  }();
  std::ofstream(folder.root / "Prefabs" / "Fuzz.json", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Components stay uncreated, since only loading is under test. A fresh
  // scene now and then lets go of the trees destroyed in between.
  static int runs = 0;
  if (++runs % 256 == 0) host->Restart();
  Scene& scene = host->scene();
  ++scene.holdCreation;
  View* parent = scene.CreateRoot("Canvas");
  // One loader for the run, as the app has: the shipped templates it
  // includes stay parsed, the input is read afresh each time.
  static TemplateLoader loader(*scene.services().resources, *scene.services().registry);
  loader.Forget("Prefabs/Fuzz");
  try {
    loader.Instantiate(scene, "Prefabs/Fuzz", parent);
  } catch (const TemplateError&) {
  }
  scene.DestroyNow(parent);
  --scene.holdCreation;
  return 0;
}
