#include "screens/home/intro_manager.h"

#include <algorithm>
#include <cmath>

#include "cloud/fire_base_manager.h"
#include "core/data_manager.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/store.h"
#include "platform/view.h"
#include "screens/home/main_manager.h"
#include "screens/statistics/profile_manager.h"
#include "screens/sync_views.h"
#include "screens/training/training_manager.h"
#include "ui/color_helper.h"
#include "ui/scale_manager.h"

namespace earwise {

namespace {

constexpr const char* kHadPlayedIntroKey = "hadPlayedIntro";

// Where the intro's main view waits above the screen, and how far up it must
// have come before a slide-out counts as done.
constexpr float kAboveScreenY = 1400;
constexpr float kSlidOutY = 1350;
// A drag has to leave the page this far from the centre to turn the page.
constexpr float kSwipeThreshold = 100;
// The snap covers this many times the frame time of the remaining way.
constexpr float kSnapRate = 20;
constexpr float kSnapLanding = 0.01f;
constexpr double kLoadingSeconds = 2.0;

bool IsAncestorOrSelf(const View& maybeAncestor, const View& view) {
  for (const View* v = &view; v; v = v->parent())
    if (v == &maybeAncestor) return true;
  return false;
}

}  // namespace

Ref<IntroManager> IntroManager::instance;

void IntroManager::Describe(ClassBuilder<IntroManager>& c) {
  c.State("phase", [](const IntroManager& m) {
    return m.loadingPanel && m.loadingPanel->activeSelf() ? "Loading"
           : m.moveOut || m.moveOutFromProfile            ? "Leaving"
           : m.dontDestroy                                ? "Tour"
                                                          : "Carousel";
  });
  c.Field("panel", &IntroManager::panel)
      .Field("mainPanel", &IntroManager::mainPanel)
      .Field("loadingPanel", &IntroManager::loadingPanel)
      .Field("center", &IntroManager::center)
      .Field("go", &IntroManager::go)
      .Field("counterImage", &IntroManager::counterImage)
      .Field("dontDestroy", &IntroManager::dontDestroy)
      .Field("timeLeftAfterLogin", &IntroManager::timeLeftAfterLogin)
      .Operation("StartDrag", &IntroManager::StartDrag)
      .Operation("EndDrag", &IntroManager::EndDrag)
      .Operation("EndIntro", &IntroManager::EndIntro)
      .Operation("MoveTutorialOut", &IntroManager::MoveTutorialOut)
      .Operation("ShowLoading", &IntroManager::ShowLoading)
      .Operation("AfterLogin", &IntroManager::AfterLogin)
      .Operation("SetColor", &IntroManager::SetColor)
      .Operation("LerpToObject", &IntroManager::LerpToObject);
}

void RegisterIntroComponents(ComponentRegistry& registry) { registry.Register<IntroManager>("IntroManager"); }

// ---- lifecycle -------------------------------------------------------------

void IntroManager::OnCreate() {
  if (instance && instance.get() != this) {
    duplicate_ = true;
    scene().Destroy(&view());
    return;
  }
  instance = this;

  // The tour offers sign-in as the first start does, whenever the app is
  // not signed in. What an attempt has to say (no server here, a code to
  // confirm) the sign-in code puts on "SignInNotice" in place of the card's
  // text.
  for (const char* name : {"FacebookLoginButton", "GoogleLoginButton"}) {
    View* button = view().FindDescendant(name);
    if (!button || !button->button) continue;
    const char* provider = std::string_view(name) == "FacebookLoginButton" ? "facebook" : "google";
    button->button->SetAction([provider] { PressSignInButton(provider); });
  }
  ShowSignInState();

  if (dontDestroy) {
    // The tour waits above the screen and slides down over whatever is open.
    CoverScreen();
    moveToShowPost = true;
    if (mainPanel) {
      mainPanel->SetActive(true);
      mainPanel->SetLocalPosition({0, kAboveScreenY});
    }
    return;
  }

  if (mainPanel) mainPanel->SetActive(true);
  if (loadingPanel) loadingPanel->SetActive(false);

  if (!store().HasKey(kHadPlayedIntroKey)) return;  // first start: the carousel shows

  ShowLoading();
  // Nobody to sign in again: the loading view only bridges the start-up.
  // With a token the sign-in restore tells us when it is done.
  if (!store().HasKey(kFireBaseTokenKey)) scene().Destroy(&view(), kLoadingSeconds);
}

void IntroManager::OnStart() {
  if (duplicate_) return;
  if (view().canvasScaler) view().canvasScaler->matchWidthOrHeight = ScaleManager::CanvasMatch;
  distance.assign(go.size(), 0.0f);
  if (go.size() >= 2 && go[0] && go[1])
    objectDisnace = static_cast<int>(std::abs(go[1]->rect.anchoredPosition.x - go[0]->rect.anchoredPosition.x));
  SetColor(0);
  if (!dontDestroy) HideHome();
}

void IntroManager::OnFrame() {
  if (duplicate_) return;
  if (device().BackPressed()) device().Quit();

  if (dontDestroy && moveToShowPost) SlideTourIn();
  else if (dontDestroy && moveOutFromProfile) SlideTourOut();
  else if (afterLoginProcess) CountDownAfterLogin();
  else if (moveOut) SlideOut();
  else RunCarousel();
}

// The carousel rests once its page has landed and no finger holds it; every
// slide and the wait after a sign-in run on frames.
bool IntroManager::Resting() const {
  if (duplicate_) return true;
  if ((dontDestroy && (moveToShowPost || moveOutFromProfile)) || afterLoginProcess || moveOut || dragging) return false;
  return !panel || panel->rect.anchoredPosition.x == static_cast<float>(-objectDisnace * moveCounter);
}

void IntroManager::OnDestroy() {
  if (duplicate_) return;
  if (instance.get() == this) instance.reset();
  ShowHome();
  auto home = MainManager::Instance();
  if (!home) return;
  // The home screen decides: the note of the day, or the resting map.
  home->TakeOverFromIntro();
}

// ---- operations ------------------------------------------------------------

void IntroManager::StartDrag() { dragging = true; }

void IntroManager::EndDrag() {
  // Read the page where the finger let go, not where the last frame left it:
  // a quick flick can start and end between two frames.
  UpdateDistances();
  int lastPage = static_cast<int>(go.size()) - 1;
  if (moveCounter >= 0 && moveCounter < static_cast<int>(distance.size())) {
    float d = distance[static_cast<size_t>(moveCounter)];
    if (d < -kSwipeThreshold) {
      log().Info("RIGHT");
      moveCounter = std::min(moveCounter + 1, lastPage);
    } else if (d > kSwipeThreshold) {
      log().Info("LEFT");
      moveCounter = std::max(moveCounter - 1, 0);
    }
  }
  dragging = false;
  SetColor(moveCounter);
}

void IntroManager::EndIntro() {
  ShowHome();
  moveOut = true;
}

void IntroManager::MoveTutorialOut() {
  ShowHome();
  // The screens the tour was opened from come back as it slides away.
  if (auto training = TrainingManager::instance) training->view().SetActive(true);
  if (auto profile = ProfileManager::instance) profile->view().SetActive(true);
  moveOutFromProfile = true;
}

void IntroManager::ShowLoading() {
  if (mainPanel) mainPanel->SetActive(false);
  if (loadingPanel) loadingPanel->SetActive(true);
}

void IntroManager::AfterLogin() { afterLoginProcess = true; }

// Signed in, a card with a hint in place of its buttons (the tour's) shows
// the hint; otherwise the buttons show.
void IntroManager::ShowSignInState() {
  View* hint = view().FindDescendant("SignInHint");
  if (!hint) return;
  const DataManager* data = DataManager::instance.get();
  const bool signedIn = data && data->IsSignedIn();
  hint->SetActive(signedIn);
  for (const char* name : {"FacebookLoginButton", "GoogleLoginButton"})
    if (View* button = view().FindDescendant(name)) button->SetActive(!signedIn);
}

void IntroManager::SetColor(int number) {
  for (size_t i = 0; i < counterImage.size(); ++i) {
    View* dot = counterImage[i].get();
    if (!dot || !dot->image) continue;
    dot->image->color = static_cast<int>(i) == number ? ColorHelper::GreenColor : ColorHelper::GreyColor;
  }
}

void IntroManager::LerpToObject(int poisition) {
  if (!panel) return;
  float t = std::min(1.0f, kSnapRate * static_cast<float>(deltaTime()));
  Vec2 at = panel->rect.anchoredPosition;
  float x = Lerp(at.x, static_cast<float>(poisition), t);
  // The glide only nears its target; once the rest is far below a pixel the
  // strip lands on it, so a page rests exactly centred and a swipe's
  // distance is measured from there.
  if (std::abs(x - static_cast<float>(poisition)) < kSnapLanding) x = static_cast<float>(poisition);
  panel->rect.anchoredPosition = {x, at.y};
}

// ---- per-frame cases ---------------------------------------------------------

void IntroManager::GlideMainPanel(float targetY) {
  if (!mainPanel) return;
  Vec2 at = mainPanel->localPosition();
  mainPanel->SetLocalPosition(Lerp(at, Vec2{0, targetY}, static_cast<float>(ScaleManager::Speed)));
}

void IntroManager::SlideTourIn() {
  GlideMainPanel(0);
  if (mainPanel && mainPanel->localPosition().y >= 1) return;
  if (mainPanel) mainPanel->SetLocalPosition({0, 0});
  moveToShowPost = false;
  HideHome();
  // The tour now covers everything; the screens it was opened from need not
  // draw or take input beneath it.
  if (auto profile = ProfileManager::instance) HideView(profile->view());
  if (auto training = TrainingManager::instance) HideView(training->view());
}

void IntroManager::SlideTourOut() {
  GlideMainPanel(kAboveScreenY);
  if (mainPanel && mainPanel->localPosition().y <= kSlidOutY) return;
  FinishIntro();
}

void IntroManager::CountDownAfterLogin() {
  timeLeftAfterLogin -= static_cast<float>(deltaTime());
  if (timeLeftAfterLogin >= 0) return;
  if (!store().HasKey(kHadPlayedIntroKey)) store().SetInt(kHadPlayedIntroKey, 1);
  FinishIntro();
}

void IntroManager::SlideOut() {
  GlideMainPanel(kAboveScreenY);
  if (mainPanel && mainPanel->localPosition().y <= kSlidOutY) return;
  if (!store().HasKey(kHadPlayedIntroKey)) store().SetInt(kHadPlayedIntroKey, 1);
  FinishIntro();
}

void IntroManager::RunCarousel() {
  UpdateDistances();
  if (!dragging) LerpToObject(-objectDisnace * moveCounter);
}

void IntroManager::UpdateDistances() {
  distance.resize(go.size(), 0.0f);
  if (!center) return;
  float centerX = center->RootPosition().x;
  for (size_t i = 0; i < go.size(); ++i)
    if (View* page = go[i].get()) distance[i] = page->RootPosition().x - centerX;
}

void IntroManager::FinishIntro() { scene().Destroy(&view()); }

// The tour is opened under whichever controller asked for it, and those
// views need not span the screen; the tour always covers the whole canvas.
void IntroManager::CoverScreen() {
  View* top = view().root();
  if (top == &view()) return;
  RectData& rect = view().rect;
  rect.anchorMin = rect.anchorMax = rect.pivot = {0.5f, 0.5f};
  view().SetSize(top->Size());
  view().SetRootPosition({0, 0});
}

// ---- the home screen beneath ------------------------------------------------

// The intro may live inside the home screen's canvas (the start scene holds
// both, and the tour is opened under the home controller's view). Hiding
// that canvas would hide the intro with it, so then only the parts of the
// canvas beside the intro are hidden.
void IntroManager::HideHome() {
  auto home = MainManager::Instance();
  if (!home) return;
  View* canvas = home->mainCanvas.get();
  if (!canvas) return;
  if (!IsAncestorOrSelf(*canvas, view())) {
    HideView(*canvas);
    return;
  }
  for (const auto& child : canvas->children())
    if (!IsAncestorOrSelf(*child, view())) HideView(*child);
}

void IntroManager::HideView(View& v) {
  if (!v.activeSelf() || IsAncestorOrSelf(v, view())) return;
  v.SetActive(false);
  hiddenHome_.emplace_back(&v);
}

void IntroManager::ShowHome() {
  for (auto& hidden : hiddenHome_)
    if (View* v = hidden.get()) v->SetActive(true);
  hiddenHome_.clear();
  auto home = MainManager::Instance();
  if (!home) return;
  if (View* canvas = home->mainCanvas.get()) canvas->SetActive(true);
}

}  // namespace earwise
