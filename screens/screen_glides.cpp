/*
 * Moves panels, pages, the menu and the two groups one step per call and tells the caller when a
 * glide is over. Nothing is remembered between calls: a function reads where the view stands,
 * writes a nearer place and tests what is left, so the caller repeats it until the answer is true.
 * Since a step covers a share of the remaining way, the thresholds end a glide and the final set
 * makes the place exact. The end tests look at one axis from one side, so a view has to start on
 * the side its function expects.
 */
#include "screens/screen_glides.h"

#include <algorithm>

#include "platform/scene.h"
#include "platform/view.h"
#include "ui/scale_manager.h"

namespace earwise {

namespace {

// The screens leave faster than they come.
constexpr float kLeavingSpeedFactor = 1.5f;
// How near its hidden offsets a leaving screen is gone.
constexpr float kGoneWithin = 20;
// A tutorial card lower than this has left the screen.
constexpr float kTutorialGoneBelow = -975;

}  // namespace

bool GlideScreenIn(View& panel) {
  const Vec2 targetMax{0, -ScaleManager::AdJustValue / 2};
  const Vec2 targetMin{0, 0};
  const Vec2 max = GlideToward(panel.rect.offsetMax(), targetMax);
  panel.rect.SetOffsetMax(max);
  panel.rect.SetOffsetMin(GlideToward(panel.rect.offsetMin(), targetMin));
  // Only the upper offset's x decides arrival, coming from the right; the y values and the lower
  // offset are simply set along with it.
  if (max.x >= 1) return false;
  panel.rect.SetOffsetMax(targetMax);
  panel.rect.SetOffsetMin(targetMin);
  return true;
}

bool GlideScreenOut(View& panel, Vec2 hiddenOffsetMax, Vec2 hiddenOffsetMin) {
  // The clamp keeps a step from overshooting: a Speed of 0.1 gives 0.15, while 0.8 would give 1.2
  // and is held at 1.
  const float fraction = std::clamp(kLeavingSpeedFactor * ScaleManager::Speed, 0.0f, 1.0f);
  const Vec2 max = Lerp(panel.rect.offsetMax(), hiddenOffsetMax, fraction);
  panel.rect.SetOffsetMax(max);
  panel.rect.SetOffsetMin(Lerp(panel.rect.offsetMin(), hiddenOffsetMin, fraction));
  return hiddenOffsetMax.x - max.x < kGoneWithin;
}

void HandBackToHome(View& panel, Vec2 madeAt, MainManager::MainState resting) {
  if (MainManager* home = MainManager::instance.get()) home->state = resting;
  panel.SetLocalPosition(madeAt);
  // The panel still provides the scene here, so destroying it has to come last.
  panel.scene().Destroy(&panel);
}

bool GlideTestIn(View& test, View& intro, Vec2 hidePosition) {
  test.SetLocalPosition(GlideToward(test.localPosition(), {0, 0}));
  intro.SetLocalPosition(GlideToward(intro.localPosition(), -hidePosition));
  // The test page alone decides; the introduction is left wherever its last step put it.
  if (test.localPosition().x >= 1) return false;
  test.SetLocalPosition({0, 0});
  return true;
}

bool GlideTestOut(View& test, View& intro, Vec2 hidePosition) {
  test.SetLocalPosition(GlideToward(test.localPosition(), hidePosition));
  intro.SetLocalPosition(GlideToward(intro.localPosition(), {0, 0}));
  if (intro.localPosition().x <= -1) return false;
  intro.SetLocalPosition({0, 0});
  return true;
}

bool GlideSummaryIn(View& summary) {
  summary.SetLocalPosition(GlideToward(summary.localPosition(), {0, 0}));
  if (summary.localPosition().x >= 1) return false;
  summary.SetLocalPosition({0, 0});
  return true;
}

bool GlideTutorialUp(View& tutorial) {
  tutorial.SetLocalPosition(GlideToward(tutorial.localPosition(), {0, 0}));
  // The step moves the local position but the test reads the root one, so the places of the views
  // above count as well.
  return tutorial.RootPosition().y > -1;
}

bool GlideTutorialDown(View& tutorial, Vec2 hidden) {
  tutorial.SetLocalPosition(GlideToward(tutorial.localPosition(), hidden));
  // `hidden` has to lie lower than the limit, or a card gliding down to it never passes the test.
  return tutorial.localPosition().y < kTutorialGoneBelow;
}

bool GlideMenuIn(View& menu) {
  Vec2& at = menu.rect.anchoredPosition;
  at = GlideToward(at, {0, 0});
  if (at.x <= -1) return false;
  at = {0, 0};
  return true;
}

bool GlideMenuOut(View& menu) {
  const Vec2 hidden = ScaleManager::HideMenuPosition;
  Vec2& at = menu.rect.anchoredPosition;
  at = GlideToward(at, hidden);
  if (at.x - hidden.x >= 1) return false;
  at = hidden;
  return true;
}

bool GlideToNoteGroup(View& notes, View& chords, Vec2 shownAt, Vec2 chordsHiddenAt) {
  chords.SetLocalPosition(GlideToward(chords.localPosition(), chordsHiddenAt));
  notes.SetLocalPosition(GlideToward(notes.localPosition(), shownAt));
  if (notes.localPosition().x <= shownAt.x - 1) return false;
  notes.SetLocalPosition(shownAt);
  chords.SetLocalPosition(chordsHiddenAt);
  // Hidden only on arrival, so the chords stay visible while they slide away.
  chords.SetActive(false);
  return true;
}

bool GlideToChordGroup(View& notes, View& chords, Vec2 shownAt, Vec2 notesHiddenAt) {
  chords.SetLocalPosition(GlideToward(chords.localPosition(), shownAt));
  notes.SetLocalPosition(GlideToward(notes.localPosition(), notesHiddenAt));
  if (chords.localPosition().x >= 1) return false;
  chords.SetLocalPosition(shownAt);
  notes.SetLocalPosition(notesHiddenAt);
  notes.SetActive(false);
  return true;
}

// Unlike the two group glides, this also activates the group to be shown; before a glide the
// caller sees to that.
void ShowGroupAtOnce(View& shown, Vec2 shownAt, View& hidden, Vec2 hiddenAt) {
  shown.SetActive(true);
  shown.SetLocalPosition(shownAt);
  hidden.SetActive(false);
  hidden.SetLocalPosition(hiddenAt);
}

}  // namespace earwise
