#include "screens/statistics/profile_manager.h"

#include "platform/scene.h"
#include "platform/view.h"
#include "screens/home/main_manager.h"
#include "ui/scale_manager.h"

namespace earwise {

void ProfileManager::Describe(ClassBuilder<ProfileManager>& c) {
  c.Operation("SwapBackToLessonSelect", &ProfileManager::SwapBackToLessonSelect);
}

void ProfileManager::OnCreate() {
  if (instance && instance.get() != this) {
    scene().Destroy(&view());
    return;
  }
  instance = this;
  trainingPanel = view().Find("ProfilePanel");
  menuPanel = view().FindDescendant("ProfileMenuPanel");
  if (trainingPanel) trainingPanel->SetLocalPosition({ScaleManager::CanvasWidth, -0.5f * ScaleManager::AdJustValue});
  if (menuPanel) menuPanel->rect.anchoredPosition = {-0.65f * ScaleManager::CanvasWidth, 0};
}

void ProfileManager::SwapBackToLessonSelect() {
  if (auto home = MainManager::Instance()) home->state = MainManager::MainState::ExitProfileMenu;
}

}  // namespace earwise
