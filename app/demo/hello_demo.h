#pragma once

#include "platform/component.h"
#include "platform/registry.h"

namespace earwise {

// The smallest controller there is: a routine that walks a label through the
// notes of a C major arpeggio, and a button, bound by name in its template,
// that counts presses. It shows how a controller, its template and the
// headless host fit together.
class HelloDemo : public Component {
 public:
  int presses = 0;
  float interval = 0.5f;  // seconds between label changes
  Ref<View> noteLabel;
  Ref<View> pressLabel;

  static void Describe(ClassBuilder<HelloDemo>& c) {
    c.Field("interval", &HelloDemo::interval)
        .Field("noteLabel", &HelloDemo::noteLabel)
        .Field("pressLabel", &HelloDemo::pressLabel)
        .Operation("Press", &HelloDemo::Press);
  }

  void Press();

 protected:
  void OnStart() override;

 private:
  Routine WalkNotes();
};

}  // namespace earwise
