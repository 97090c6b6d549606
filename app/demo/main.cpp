// A headless walk through the engine: loads the demo template, runs two
// seconds of virtual time, presses the button and prints what a user would
// have seen. It needs no display and no sound card.
#include <iostream>
#include <string>

#include "hello_demo.h"
#include "host/headless/headless_host.h"
#include "platform/template.h"

int main(int argc, char** argv) {
  using namespace earwise;
  if (argc > 1) {
    std::string arg = argv[1];
    bool asked = arg == "--help" || arg == "-h";
    if (arg == "--version") {
      std::cout << "earwise-demo " << EARWISE_VERSION << "\n";
      return 0;
    }
    (asked ? std::cout : std::cerr) << "usage: earwise-demo\n       earwise-demo --help | --version\n"
                                       "Walks through the engine demo headless and prints what it showed.\n";
    return asked ? 0 : 2;
  }
  try {
    HeadlessHost host;
    host.registry().Register<HelloDemo>("HelloDemo");
    View* canvas = host.scene().CreateRoot("MainCanvas");
    host.scene().Instantiate("Prefabs/HelloDemo", canvas);
    std::cout << "Earwise engine demo (headless, virtual time)\n";
    for (int i = 0; i < 4; ++i) {
      std::cout << "  t=" << host.scene().clock().time << "s  note: " << host.Get("NoteLabel").label->text << "\n";
      host.RunFor(0.5);
    }
    host.Tap("PressButton");
    host.Tap("PressButton");
    std::cout << "  after two taps: " << host.Get("PressLabel").label->text << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "demo failed: " << e.what() << "\n";
    return 1;
  }
}
