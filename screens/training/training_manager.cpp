#include "screens/training/training_manager.h"

#include "platform/scene.h"
#include "platform/view.h"
#include "screens/home/main_manager.h"
#include "ui/scale_manager.h"

namespace earwise {

void TrainingManager::Describe(ClassBuilder<TrainingManager>& c) {
  c.Operation("SwapBackToLessonSelect", &TrainingManager::SwapBackToLessonSelect);
}

void TrainingManager::OnCreate() {
  if (instance && instance.get() != this) {
    scene().Destroy(&view());
    return;
  }
  instance = this;
  trainingPanel = view().Find("TrainingPanel");
  menuPanel = view().FindDescendant("TrainingMenuPanel");
  if (trainingPanel) trainingPanel->SetLocalPosition({ScaleManager::CanvasWidth, -0.5f * ScaleManager::AdJustValue});
  if (menuPanel) menuPanel->rect.anchoredPosition = {-0.65f * ScaleManager::CanvasWidth, 0};
}

void TrainingManager::SwapBackToLessonSelect() {
  if (auto home = MainManager::Instance()) home->state = MainManager::MainState::ExitTrainingMenu;
}

}  // namespace earwise
