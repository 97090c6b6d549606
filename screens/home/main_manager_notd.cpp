#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include "core/data_manager.h"
#include "keyboard/keybord_note.h"
#include "music/audio_manager.h"
#include "music/note.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/store.h"
#include "platform/view.h"
#include "screens/home/home_views.h"
#include "screens/home/main_manager.h"
#include "screens/statistics/profile_manager.h"
#include "ui/color_helper.h"
#include "ui/scale_manager.h"

// The note of the day: once a day a panel slides up, plays a note from the
// learner's recent lessons and asks for its name on a keyboard that offers
// only that lesson's notes.
namespace earwise {

using home_views::SetText;
using home_views::Show;
using home_views::Split;

namespace {

constexpr const char* kNOTDTimeKey = "NOTDTimeTick";
// The local clock counts 100-ns ticks; the challenge comes back once more
// than 20 hours have passed since the last right answer.
constexpr int64_t kNOTDInterval = 20LL * 3600 * 10'000'000;
// The first challenge waits until the third note day is open, so there are
// a few notes to choose from.
constexpr int kFirstNOTDDay = 2;
// The lesson comes from the open day or one of the three before it.
constexpr int kRecentDays = 3;

constexpr float kVerdictSize = 35;
constexpr float kPulseTime = 0.75f;
constexpr double kTryAgainDelay = 0.75;
constexpr Color kAnswerWhite{1, 1, 1, 1};

// Page numbers in NOTDStageObjects.
constexpr size_t kInvitationPage = 0;
constexpr size_t kQuestionPage = 1;
constexpr size_t kClosingPage = 2;

bool ReadTicks(const std::string& text, int64_t& ticks) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ticks);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

// ---- when it is due -----------------------------------------------------------------------

bool MainManager::NOTDDue() {
  if (store().HasKey(kNOTDTimeKey)) {
    int64_t last = 0;
    if (ReadTicks(store().GetString(kNOTDTimeKey), last)) {
      // A clock set back gives a negative time and counts as not yet due.
      return device().LocalTicks() - last > kNOTDInterval;
    }
    // Only this app writes the key; a value it cannot read is treated as
    // never answered, and the next right answer writes a good one.
    log().Error(std::string("MainManager: \"") + kNOTDTimeKey + "\" is not a tick count; ignoring it");
  }
  const DataManager* data = DataManager::instance.get();
  return data && data->scoreData.currentUnlock >= kFirstNOTDDay;
}

void MainManager::TakeOverFromIntro() {
  // A tour closed over the statistics or training screen hands back to that
  // screen; the challenge waits for the next start.
  if (ProfileManager::instance) return;
  if (state == MainState::TrainingMenu || state == MainState::ProfileMenu) return;
  if (!NOTDDue()) {
    state = RestingState();
    return;
  }
  // A tour closed more than 20 hours after the day's answer brings a new
  // challenge, not the finished one's empty panel.
  if (NOTDStage != 0) ResetNOTD();
  NOTDPanel->SetActive(true);
  UpdateNOTDStage();
  state = MainState::ShowNOTD;
}

// ---- the panel's glides ------------------------------------------------------------------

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

// ---- choosing the note -------------------------------------------------------------------

void MainManager::InitNOTD() {
  NOTDPanel->SetActive(true);
  state = MainState::NOTD;
  notdMixupCounted_ = false;
  const DataManager* data = DataManager::instance.get();
  if (!data) return;
  const auto& days = data->lessonData.lessonInfo;
  const int open = std::min(data->scoreData.currentUnlock, static_cast<int>(days.size()) - 1);
  if (open < 0) return;
  const int day = random().Range(std::max(0, open - kRecentDays), open + 1);
  // A note listed twice in a lesson is twice as likely to be asked.
  for (const std::string& token : Split(days[static_cast<size_t>(day)].notes))
    if (auto note = NoteFromEnumName(token)) NOTDnoteData.push_back(static_cast<int>(*note));
  for (int n = 0; n < kNotesPerOctave; ++n)
    NOTDnoteStatus[static_cast<size_t>(n)] =
        std::find(NOTDnoteData.begin(), NOTDnoteData.end(), n) != NOTDnoteData.end();
  if (!NOTDnoteData.empty())
    NOTDanwser = NOTDnoteData[static_cast<size_t>(random().Range(0, static_cast<int>(NOTDnoteData.size())))];

  // The keys live on the question page, and only shown views hear a broadcast.
  if (kQuestionPage < NOTDStageObjects.size() && NOTDStageObjects[kQuestionPage]) {
    View& page = *NOTDStageObjects[kQuestionPage];
    bool wasShown = page.activeSelf();
    page.SetActive(true);
    scene().Broadcast(*mainCanvas, "UpdateKeyboardColorNOTD");
    page.SetActive(wasShown);
  }
}

// ---- pages --------------------------------------------------------------------------------

void MainManager::UpdateNOTDStage() {
  for (const auto& page : NOTDStageObjects) Show(page, false);
  auto showPage = [&](size_t page) {
    if (page < NOTDStageObjects.size()) Show(NOTDStageObjects[page], true);
  };
  switch (NOTDStage) {
    case 0:
      showPage(kInvitationPage);
      NOTDStage = 1;
      break;
    case 1:
      showPage(kQuestionPage);
      NOTDAnswerText = scene().Find("NOTD-Awnser-Text");
      NOTDExplainText = scene().Find("NOTD-Explain-Text");
      NOTDButton = scene().Find("NOTDButton");
      NOTDCircle = scene().Find("NOTD-Circle");
      Show(NOTDButton, false);
      ReplayNOTDAnwser();
      NOTDStage = 2;
      break;
    case 2:
      NOTDStage = 3;
      break;
    case 3:
      showPage(kClosingPage);
      SetText(NOTDButtonText.get(), "VORKA!");
      NOTDStage = 4;
      break;
    default:
      state = MainState::ExitNOTD;
      break;
  }
}

// ---- answering ----------------------------------------------------------------------------

void MainManager::ReplayNOTDAnwser() {
  if (AudioManager* audioManager = AudioManager::instance.get()) audioManager->PlayOneShotOctave3(NOTDanwser);
}

void MainManager::SendingNOTDAnwser(int answer) {
  if (AudioManager* audioManager = AudioManager::instance.get()) audioManager->PlayOneShotOctave3(answer);
  if (NOTDStage < 2) {
    StoreNOTDTime();
    return;
  }
  const bool waiting = NOTDButton && !NOTDButton->activeSelf();
  if (answer != NOTDanwser) {
    if (NOTDStage != 2 || !waiting) return;
    CountNOTDMixup(answer);
    if (NOTDExplainText && NOTDExplainText->label) NOTDExplainText->label->fontSize = kVerdictSize;
    PulseNOTD(ColorHelper::RedColor);
    StartRoutine(UpdateNOTDTextToTryAgain(NOTDExplainText));
    return;
  }
  if (!waiting) return;
  CountNOTDMixup(answer);
  NOTDStage = 3;
  if (NOTDExplainText && NOTDExplainText->label) NOTDExplainText->label->fontSize = kVerdictSize;
  SetText(NOTDExplainText.get(), "Correct");
  PulseNOTD(ColorHelper::GreenColor);
  SetText(NOTDAnswerText.get(), KeybordNote::GetNoteStringByInt(answer));
  Show(NOTDButton, true);
  StoreNOTDTime();
}

// One question, one count: the first key judged is the note the learner
// heard; the tries after a wrong one are guesses among what is left. The
// challenge saves nothing else, so the mix-ups are stored here.
void MainManager::CountNOTDMixup(int answer) {
  if (notdMixupCounted_) return;
  notdMixupCounted_ = true;
  if (DataManager* data = DataManager::instance.get()) {
    CountNoteMixup(data->mixupData, NOTDanwser, answer);
    data->SaveMixupData();
  }
}

// The circle and the answer start from their resting colours, so a pulse
// started over another one still fades back to them.
void MainManager::PulseNOTD(Color color) {
  if (NOTDCircle && NOTDCircle->image) NOTDCircle->image->color = ColorHelper::Grey3Color;
  if (NOTDAnswerText && NOTDAnswerText->label) NOTDAnswerText->label->color = kAnswerWhite;
  StartRoutine(ColorHelper::PlayColorBackAndForthOnImage(NOTDCircle, color, kPulseTime));
  StartRoutine(ColorHelper::PlayColorBackAndForthOnText(NOTDAnswerText, color, kPulseTime));
}

Routine MainManager::UpdateNOTDTextToTryAgain(Ref<View> text) {
  SetText(text.get(), "Wrong");
  co_await WaitSeconds{kTryAgainDelay};
  if (text && text->label && text->label->text == "Wrong") text->label->text = "Please try again";
}

void MainManager::StoreNOTDTime() { store().SetString(kNOTDTimeKey, std::to_string(device().LocalTicks())); }

// ---- a second challenge in the same run -----------------------------------------------------

void MainManager::KeepNOTDQuestionLook() {
  if (View* explain = NOTDPanel->FindDescendant("NOTD-Explain-Text"); explain && explain->label) {
    notdQuestionLook_.explainText = explain->label->text;
    notdQuestionLook_.explainSize = explain->label->fontSize;
  }
  if (View* answer = NOTDPanel->FindDescendant("NOTD-Awnser-Text"); answer && answer->label) {
    notdQuestionLook_.answerText = answer->label->text;
    notdQuestionLook_.answerColor = answer->label->color;
  }
  if (View* circle = NOTDPanel->FindDescendant("NOTD-Circle"); circle && circle->image)
    notdQuestionLook_.circleColor = circle->image->color;
}

void MainManager::ResetNOTD() {
  NOTDStage = 0;
  NOTDnoteData.clear();
  NOTDnoteStatus.fill(false);
  NOTDanwser = -1;
  if (NOTDExplainText && NOTDExplainText->label) {
    NOTDExplainText->label->text = notdQuestionLook_.explainText;
    NOTDExplainText->label->fontSize = notdQuestionLook_.explainSize;
  }
  if (NOTDAnswerText && NOTDAnswerText->label) {
    NOTDAnswerText->label->text = notdQuestionLook_.answerText;
    NOTDAnswerText->label->color = notdQuestionLook_.answerColor;
  }
  if (NOTDCircle && NOTDCircle->image) NOTDCircle->image->color = notdQuestionLook_.circleColor;
  // "NOTDButton" stays shown: the question page finds it by name, which
  // only finds shown views, and hides it itself.
}

}  // namespace earwise
