/*
 * Registers the UI component classes with the given registry, each under a text name that matches
 * its class name exactly.
 */
#include "ui/ui_components.h"

#include "platform/registry.h"
#include "ui/exam_manager.h"
#include "ui/rotate.h"
#include "ui/scale_helper.h"
#include "ui/scale_manager.h"

namespace earwise {

void RegisterUiComponents(ComponentRegistry& registry) {
  registry.Register<ScaleManager>("ScaleManager");
  registry.Register<ScaleHelper>("ScaleHelper");
  registry.Register<Rotate>("Rotate");
  registry.Register<ExamManager>("ExamManager");
}

}  // namespace earwise
