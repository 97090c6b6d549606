// The game's note sequence and its questions: the plan of notes per
// question, the sequence that holds the day's notes evenly and shuffled, the
// note row of each question, the countdown before it and the reset.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "music/audio_manager.h"
#include "platform/services.h"
#include "platform/view.h"
#include "screens/game/game_lesson_manager.h"
#include "screens/question_order.h"
#include "screens/screen_views.h"
#include "screens/step_time.h"
#include "ui/color_helper.h"

namespace earwise {

using State = GameLessonManager::GameState;

namespace {

// How often a third equal note in a row is drawn again.
constexpr int kRepeatRedraws = 3;

}  // namespace

std::vector<int> GameLessonManager::QuestionPlan(int amount) {
  switch (amount) {
    case 5:
      return {2, 3, 4, 3, 4};
    case 7:
      return {2, 3, 4, 4, 3, 4, 4};
    case 8:
      return {2, 2, 3, 4, 4, 3, 4, 4};
    case 10:
      return {2, 3, 4, 4, 3, 4, 4, 3, 4, 4};
    default:
      return {};
  }
}

// --- the sequence -------------------------------------------------------------------

void GameLessonManager::GenerateNote() {
  noteQuestionCounterRef = QuestionPlan(questionAmount);
  const int maxNote = std::accumulate(noteQuestionCounterRef.begin(), noteQuestionCounterRef.end(), 0);
  GenerateNoteRefForQuestion(maxNote);
  ShuffleNoteData();
}

void GameLessonManager::GenerateNoteRefForQuestion(int maxNote) {
  const std::vector<int> copy = noteReference;
  if (copy.empty() || maxNote < 0) return;
  // Every note of the day comes up as often as the others, give or take one.
  noteReference.resize(static_cast<size_t>(maxNote));
  for (size_t i = 0; i < noteReference.size(); ++i) noteReference[i] = copy[i % copy.size()];
}

void GameLessonManager::ShuffleNoteData() {
  std::vector<int>& notes = noteReference;
  const int count = static_cast<int>(notes.size());
  ShuffleAwayFromPlace(notes, random());
  // Three equal notes in a row are drawn again a few times, so they stay rare.
  for (int idx = 2; idx < count; ++idx) {
    const auto i = static_cast<size_t>(idx);
    for (int tries = 0; tries < kRepeatRedraws && notes[i - 2] == notes[i - 1] && notes[i - 1] == notes[i]; ++tries)
      notes[i] = notes[static_cast<size_t>(random().Range(0, count))];
  }
}

void GameLessonManager::FillQuestion() {
  const int index = questionCounter - 1;
  if (index < 0 || index >= static_cast<int>(noteQuestionCounterRef.size())) return;
  for (int k = 0; k < noteQuestionCounterRef[static_cast<size_t>(index)]; ++k) {
    if (noteTracker >= static_cast<int>(noteReference.size())) break;
    noteData.push_back(noteReference[static_cast<size_t>(noteTracker++)]);
  }
  SetPositionNote(static_cast<int>(noteData.size()));
}

void GameLessonManager::GenerateFirstQuestion() {
  if (AudioManager* audio = AudioManager::instance.get()) audio->quizOctave.clear();
  noteData.clear();
  FillQuestion();
}

void GameLessonManager::GenerateNextQuestion() {
  if (questionCounter == questionAmount) return;
  if (AudioManager* audio = AudioManager::instance.get()) audio->quizOctave.clear();
  ++questionCounter;
  ShowCounter(questionCounter);
  noteData.clear();
  FillQuestion();
}

// --- the note row -------------------------------------------------------------------

void GameLessonManager::SetPositionNote(int amount) {
  if (amount < 2 || amount > kMarkerCount) return;
  const float first = -kMarkerPitch * static_cast<float>(amount - 1) / 2;
  for (int i = 0; i < kMarkerCount; ++i) {
    const Ref<View>& marker = noteObject[static_cast<size_t>(i)];
    const bool shown = i < amount;
    marker->SetActive(shown);
    if (!shown) continue;
    SetLabelText(marker, std::to_string(i + 1));
    marker->SetLocalPosition({first + kMarkerPitch * static_cast<float>(i), kMarkerY});
  }
}

// --- between questions ----------------------------------------------------------------

void GameLessonManager::SetToDefault() {
  noteCounter = 0;
  answerCounter = 0;
  rectExplainCoundown->SetSize({kCountdownBarWidth, kCountdownBarHeight});
  SetPrompt(std::to_string(static_cast<int>(std::ceil(countdownBeforeQuestion))));
  leftCountdownBeforeQuestion = countdownBeforeQuestion;
  cooldown = 0.5f;
}

void GameLessonManager::ResetGame() {
  ShowFullLives();
  for (const Ref<View>& marker : noteAnim)
    if (marker->animation) marker->animation->Stop();
  SetToDefault();
  questionCounter = 1;
  lifeQuota = 3;
  noteTracker = 0;
  ShowCounter(0);
}

void GameLessonManager::CoundownQuestion() {
  const auto dt = static_cast<float>(fixedDeltaTime());
  cooldown -= dt;
  if (cooldown > kTimeSlack) return;  // a short pause before the countdown runs
  leftCountdownBeforeQuestion -= dt;
  const float left = std::max(0.0f, leftCountdownBeforeQuestion);
  rectExplainCoundown->SetSize({kCountdownBarWidth * left / countdownBeforeQuestion, kCountdownBarHeight});
  SetPrompt(CountdownDigit(leftCountdownBeforeQuestion));
  if (leftCountdownBeforeQuestion > kTimeSlack) return;
  SetPrompt(textListenCarefully);
  state = State::PlayQuestion;
  leftTimeBetweenNoteQuestion = 0;  // the first note sounds at once
  cooldown = 0.5f;
}

}  // namespace earwise
