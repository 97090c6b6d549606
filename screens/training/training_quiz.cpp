// The training quiz: a run is generated from the selection, each question
// names a selected note (or chord) and plays either exactly that or a close
// neighbour, and the user answers yes or no. The score is shown, never stored.
#include <algorithm>
#include <string>

#include "keyboard/keybord_note.h"
#include "music/audio_manager.h"
#include "music/chord.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/view.h"
#include "screens/question_order.h"
#include "screens/screen_views.h"
#include "screens/step_time.h"
#include "screens/training/training_manager.h"
#include "ui/color_helper.h"
#include "ui/scale_manager.h"

namespace earwise {

namespace {

using State = TrainingManager::TrainingState;

constexpr int kHighestNote = 11;
constexpr int kHighestBlock = kChordBlocks - 1;
constexpr float kNoteVolume = 0.85f;
constexpr float kChordVolume = 0.45f;
constexpr float kPulseSeconds = 1.0f;
constexpr float kSecondsBetweenQuestions = 1.0f;
constexpr const char* kScoreLabel = "SCORE :  ";
constexpr const char* kScoreLabelFrom10 = "SCORE : ";

AudioManager* Audio() { return AudioManager::instance.get(); }

bool IsOn(const Ref<View>& view) { return view && view->toggle && view->toggle->isOn; }

void AddOnce(std::vector<int>& list, int value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// A pool entry and its two neighbours, folded back inside 0..highest at the
// ends, so every pool holds three different values.
void AddWithNeighbours(std::vector<int>& pool, int value, int highest, int step) {
  AddOnce(pool, value * step);
  AddOnce(pool, (value + 1 > highest ? value - 2 : value + 1) * step);
  AddOnce(pool, (value - 1 < 0 ? value + 2 : value - 1) * step);
}

// Entries from `list` by a drawn index, kept inside the list should it have
// shrunk since the run was made.
int Pick(const std::vector<int>& list, int index) {
  if (list.empty()) return 0;
  return list[static_cast<size_t>(std::clamp(index, 0, static_cast<int>(list.size()) - 1))];
}

}  // namespace

// --- starting and leaving a run --------------------------------------------------

void TrainingManager::ShowSecoundPanelChord_Button() {
  SetDefault();
  AudioManager* audio = Audio();
  if (Mode == 1) {
    if (audio) audio->SetupAudioVolume(kChordVolume);
    GenerateQuestionChord();
  } else {
    if (audio) audio->SetupAudioVolume(kNoteVolume);
    GenerateQuestion();
  }
  state = State::MoveSecondPanel;
}

void TrainingManager::ShowSecondPanel_Button() {
  SetDefault();
  GenerateQuestion();
  state = State::MoveSecondPanel;
  Mode = 0;
}

void TrainingManager::ExitSecondPanel_Button() {
  if (state == State::AskQuestion || state == State::WaitingAnwser || state == State::Summary)
    state = State::ExitSecondPanelToFirstPanel;
}

void TrainingManager::SetDefault() {
  cooldown = 0;
  score = 0;
  questionCounter = 1;
  ShowNoteText("?");
  SetLabel(questionCounterText, std::to_string(questionCounter) + "/" + std::to_string(questionMax));
  SetLabel(scoreText, kScoreLabel + std::to_string(0));
  if (summaryPanel) summaryPanel->SetLocalPosition(hidePosition);
  SetLabel(explainText, "IS THIS - ?");
}

// --- generating a run ------------------------------------------------------------------

void TrainingManager::GenerateQuestion() {
  questionList.clear();
  MakeQuestionList();
  randomNotes.clear();
  for (int n : noteSelecteds) AddWithNeighbours(randomNotes, n, kHighestNote, 1);
  randomCount = static_cast<int>(randomNotes.size());
  selectedCount = static_cast<int>(noteSelecteds.size());
}

void TrainingManager::GenerateQuestionChord() {
  questionList.clear();
  typeList.clear();
  const Ref<View>* types[] = {&majorToggle, &minorToggle, &augToggle, &dimToggle, &sus4Toggle};
  for (int t = 0; t < kChordsPerBlock; ++t)
    if (IsOn(*types[t])) typeList.push_back(t);
  // The type rule keeps major on when nothing else is; a template without
  // type toggles still gets chords.
  if (typeList.empty()) typeList.push_back(0);
  MakeQuestionList();
  randomNotes.clear();
  for (int root : chordSelecteds)
    if (root >= 0 && root < static_cast<int>(orderChordRef.size()))
      AddWithNeighbours(randomNotes, orderChordRef[static_cast<size_t>(root)], kHighestBlock, kChordsPerBlock);
  randomCount = static_cast<int>(randomNotes.size());
  selectedCount = static_cast<int>(chordSelecteds.size());
}

// About half of the questions, or a little more, play what they name.
void TrainingManager::MakeQuestionList() {
  int yes = 0;
  if (questionMax == 10) yes = random().Range(5, 8);
  else if (questionMax == 15) yes = random().Range(7, 12);
  else yes = random().Range(questionMax / 2, questionMax / 2 + 7);
  // Entry 0 is never asked, so the list has one entry more than the run.
  yes = std::clamp(yes, 0, questionMax + 1);
  questionList.assign(static_cast<size_t>(yes), 1);
  questionList.insert(questionList.end(), static_cast<size_t>(questionMax - yes + 1), 0);
  ShuffleQuestionList();
}

// Every entry leaves its place: each one swaps with an earlier position,
// never with itself.
void TrainingManager::ShuffleQuestionList() { ShuffleAwayFromPlace(questionList, random()); }

void TrainingManager::GenerateCurrentAwnserAndQuestion(int questionState) {
  currentAnswer = Pick(noteSelecteds, random().Range(0, selectedCount));
  if (questionState == 1) {
    currentQuestion = currentAnswer;
    return;
  }
  // The pool holds three different notes at least, so another one comes up.
  do {
    currentQuestion = Pick(randomNotes, random().Range(0, static_cast<int>(randomNotes.size())));
  } while (currentQuestion == currentAnswer);
}

void TrainingManager::GenerateCurrentAwnserAndQuestionChord(int questionState) {
  const int root = Pick(chordSelecteds, random().Range(0, selectedCount));
  const int type = Pick(typeList, random().Range(0, static_cast<int>(typeList.size())));
  const int block =
      root >= 0 && root < static_cast<int>(orderChordRef.size()) ? orderChordRef[static_cast<size_t>(root)] : 0;
  currentAnswer = block * kChordsPerBlock + type;
  if (questionState == 1) {
    currentQuestion = currentAnswer;
    return;
  }
  // A "no" chord is the named root with another type, or a neighbouring
  // block's root with any type that is on.
  do {
    currentQuestion = Pick(randomNotes, random().Range(0, static_cast<int>(randomNotes.size()))) +
                      Pick(typeList, random().Range(0, static_cast<int>(typeList.size())));
  } while (currentQuestion == currentAnswer);
}

// --- asking -------------------------------------------------------------------------------

void TrainingManager::AskQuestion() {
  cooldown -= static_cast<float>(fixedDeltaTime());
  if (cooldown > kTimeSlack) return;

  // The run ends after its last question; a list shorter than the count
  // (the count changed under a running quiz) ends it too.
  if (questionCounter > questionMax || questionCounter >= static_cast<int>(questionList.size())) {
    SetLabel(trainingResultText, std::to_string(score) + "/" + std::to_string(questionMax));
    PrepareSummary();
    state = State::MoveSummary;
    if (AudioManager* audio = Audio()) audio->PlayEffect(true);
    return;
  }

  const int q = questionList[static_cast<size_t>(questionCounter)];
  if (Mode == 1) {
    GenerateCurrentAwnserAndQuestionChord(q);
    SetLabel(explainText, "IS THIS " + ChordName(currentAnswer) + " ?");
    if (AudioManager* audio = Audio()) audio->PlayChord(currentQuestion);
  } else {
    GenerateCurrentAwnserAndQuestion(q);
    SetLabel(explainText, "IS THIS " + NoteName(currentAnswer) + " ?");
    PlaySound(currentQuestion);
  }
  ShowNoteText("?");
  SetLabel(questionCounterText, std::to_string(questionCounter) + "/" + std::to_string(questionMax));
  state = State::WaitingAnwser;
  ++questionCounter;
  cooldown = kSecondsBetweenQuestions;
  if (noteAnimation && noteAnimation->animation) noteAnimation->animation->Play();
}

// By the octave toggles: one octave on plays it; two or three on play one of
// them, never the octave of the note before.
void TrainingManager::PlaySound(int note) {
  AudioManager* audio = Audio();
  if (!audio) return;
  const bool o2 = IsOn(octave2Toggle), o3 = IsOn(octave3Toggle), o4 = IsOn(octave4Toggle);
  if (o2 && o3 && o4) audio->PlayRandomOctave(note, 0);
  else if (o2 && o3) audio->PlayRandomOctave(note, 0, 1);
  else if (o2 && o4) audio->PlayRandomOctave(note, 0, 2);
  else if (o3 && o4) audio->PlayRandomOctave(note, 1, 2);
  else if (o2) audio->PlayOneShotOctave2(note);
  else if (o3) audio->PlayOneShotOctave3(note);
  else if (o4) audio->PlayOneShotOctave4(note);
}

// Again in the octave the question used.
void TrainingManager::RePlaySound(int note) {
  AudioManager* audio = Audio();
  if (!audio) return;
  const int on = (IsOn(octave2Toggle) ? 1 : 0) + (IsOn(octave3Toggle) ? 1 : 0) + (IsOn(octave4Toggle) ? 1 : 0);
  if (on >= 2) audio->PlayLatestOctave(note);
  else PlaySound(note);
}

void TrainingManager::PlayAgain() {
  if (state != State::WaitingAnwser) return;
  if (Mode == 1) {
    if (AudioManager* audio = Audio()) audio->PlayChord(currentQuestion);
  } else {
    RePlaySound(currentQuestion);
  }
}

// --- answering ---------------------------------------------------------------------------------

void TrainingManager::Yes() {
  if (state != State::WaitingAnwser) return;
  if (currentAnswer == currentQuestion) RIGHT();
  else WRONG();
  ShowScoreAndAnswer();
}

void TrainingManager::No() {
  if (state != State::WaitingAnwser) return;
  if (currentAnswer != currentQuestion) RIGHT();
  else WRONG();
  ShowScoreAndAnswer();
}

void TrainingManager::RIGHT() {
  SetLabel(explainText, "Correct");
  ++score;
  Pulse(true);
}

void TrainingManager::WRONG() {
  SetLabel(explainText, "Wrong");
  Pulse(false);
}

void TrainingManager::Pulse(bool right) {
  const Color color = right ? ColorHelper::GreenColor : ColorHelper::RedColor;
  for (const Ref<View>* image : {&trainingExplainImage, &noteImage})
    if (*image && (*image)->image)
      StartRoutine(ColorHelper::PlayColorBackAndForthOnImage(*image, color, kPulseSeconds));
  // Text on Red is White: the verdict and the name on the disc turn White
  // while White reads on their pulse.
  if (right) return;
  StartRoutine(KeepTextReadable(explainText, trainingExplainImage, kPulseSeconds));
  StartRoutine(KeepTextReadable(noteText, noteImage, kPulseSeconds));
}

void TrainingManager::ShowScoreAndAnswer() {
  state = State::AskQuestion;
  ShowNoteText(Mode == 1 ? ChordName(currentQuestion) : NoteName(currentQuestion));
  SetLabel(scoreText, (score < 10 ? kScoreLabel : kScoreLabelFrom10) + std::to_string(score));
}

// --- names and pictures ----------------------------------------------------------------------------

std::string TrainingManager::ChordName(int chordIndex) const {
  const AudioManager* audio = Audio();
  if (!audio || chordIndex < 0 || chordIndex >= static_cast<int>(audio->chords.size())) return "";
  return KeybordNote::GetChordString(audio->chords[static_cast<size_t>(chordIndex)]);
}

// The big "?" of a question is the countdown's one-off size; the name of
// what played is sized to fit the disc.
void TrainingManager::ShowNoteText(const std::string& text) {
  if (!noteText || !noteText->label) {
    SetLabel(noteText, text);
    return;
  }
  size_t characters = 0;
  for (unsigned char c : text) characters += (c & 0xC0) != 0x80 ? 1 : 0;
  noteText->label->text = text;
  noteText->label->fontSize = text == "?" ? 150.0f : characters <= 2 ? 120.0f : characters <= 4 ? 88.0f : 64.0f;
}

// A perfect run gets the cheering bear.
void TrainingManager::PrepareSummary() {
  if (!summaryPanel) return;
  if (View* bear = summaryPanel->FindDescendant("TrainingSummaryBear"); bear && bear->image)
    bear->image->picture = score >= questionMax ? "Vevorer/6" : "Vevorer/3";
}

}  // namespace earwise
