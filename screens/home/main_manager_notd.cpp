#include "platform/view.h"
#include "screens/home/main_manager.h"
#include "ui/scale_manager.h"

// The note of the day: once a day a panel slides up, plays a note from the
// learner's recent lessons and asks for its name.
namespace earwise {

void MainManager::StepShowNOTD() {
  const Vec2 target{0, -40};
  NOTDPanel->rect.anchoredPosition = GlideToward(NOTDPanel->rect.anchoredPosition, target);
  if (NOTDPanel->rect.anchoredPosition.y > -41) {
    InitNOTD();
    NOTDPanel->rect.anchoredPosition = target;
  }
}

void MainManager::StepExitNOTD() {
  NOTDPanel->rect.anchoredPosition = GlideToward(NOTDPanel->rect.anchoredPosition, hideNOTDposition);
  if (NOTDPanel->rect.anchoredPosition.y < -1000) {
    NOTDPanel->SetActive(false);
    state = RestingState();
    NOTDPanel->rect.anchoredPosition = hideNOTDposition;
  }
}

void MainManager::InitNOTD() {
  NOTDPanel->SetActive(true);
  state = MainState::NOTD;
}

}  // namespace earwise
