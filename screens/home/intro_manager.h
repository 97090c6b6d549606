#pragma once

#include <vector>

#include "platform/component.h"
#include "platform/ref.h"
#include "platform/registry.h"

namespace earwise {

class View;

// The intro that covers the home screen on every start: the five-page
// carousel on the first start, the loading view on later ones, and the same
// carousel again as a tour opened from the menus. Its destruction is what
// lets the home screen leave its `Intro` state.
class IntroManager : public Component {
 public:
  Ref<View> panel;      // the strip holding the pages side by side
  Ref<View> mainPanel;  // carousel, dots and buttons
  Ref<View> loadingPanel;
  Ref<View> center;                     // marks the carousel's horizontal centre
  std::vector<Ref<View>> go;            // the pages, in order
  std::vector<Ref<View>> counterImage;  // one dot per page
  static Ref<IntroManager> instance;
  std::vector<float> distance;  // each page's offset from `center`
  bool dragging = false;
  int objectDisnace = 0;
  bool dontDestroy = false;  // set by the tour's template
  bool moveOutFromProfile = false;
  bool moveToShowPost = false;
  bool afterLoginProcess = false;
  float timeLeftAfterLogin = 2.0f;
  int moveCounter = 0;
  bool moveOut = false;

  static void Describe(ClassBuilder<IntroManager>& c);

  void StartDrag();
  void EndDrag();
  void EndIntro();
  void MoveTutorialOut();
  void ShowLoading();
  void AfterLogin();
  void SetColor(int number);
  void LerpToObject(int poisition);
  // The sign-in card as the sign-in stands now (see the template's notes).
  void ShowSignInState();

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnFrame() override;
  bool Resting() const override;
  void OnDestroy() override;

 private:
  void SlideTourIn();
  void SlideTourOut();
  void CountDownAfterLogin();
  void SlideOut();
  void RunCarousel();
  void UpdateDistances();
  // Moves `mainPanel` one frame of a glide toward (0, targetY).
  void GlideMainPanel(float targetY);
  void FinishIntro();
  void CoverScreen();
  void HideHome();
  void ShowHome();
  void HideView(View& v);

  // A second intro opened while one runs removes itself and must not touch
  // the home screen on its way out.
  bool duplicate_ = false;
  // The home views this intro hid, so that it shows exactly those again.
  std::vector<Ref<View>> hiddenHome_;
};

// Registers the intro's component classes.
void RegisterIntroComponents(ComponentRegistry& registry);

}  // namespace earwise
