#pragma once

#include "platform/component.h"
#include "platform/registry.h"

namespace earwise {

// Kept for the templates that still carry it; it holds a state and does
// nothing else.
class ExamManager : public Component {
 public:
  enum class ExamState { Intro = 0, ExamTest = 1, Summary = 2 };
  ExamState state = ExamState::Intro;

 protected:
  void OnCreate() override { state = ExamState::Intro; }
};

}  // namespace earwise
