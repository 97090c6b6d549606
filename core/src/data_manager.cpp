#include "core/data_manager.h"

#include "core/progression.h"
#include "platform/registry.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/store.h"
#include "platform/view.h"

namespace earwise {

Ref<DataManager> DataManager::instance;

void DataManager::Describe(ClassBuilder<DataManager>& c) {
  c.Operation("LoadData", &DataManager::LoadData)
      .Operation("LoadChordData", &DataManager::LoadChordData)
      .Operation("SaveData", &DataManager::SaveData)
      .Operation("SaveChordData", &DataManager::SaveChordData)
      .Operation("SaveOnlyProfileData", &DataManager::SaveOnlyProfileData)
      .Operation("SaveOnlyProfileChordData", &DataManager::SaveOnlyProfileChordData)
      .Operation("UpdateStar", &DataManager::UpdateStar)
      .Operation("UpdateUnlock", &DataManager::UpdateUnlock)
      .Operation("UpdateChordStar", &DataManager::UpdateChordStar)
      .Operation("UpdateChordUnlock", &DataManager::UpdateChordUnlock);
}

void RegisterCoreComponents(ComponentRegistry& registry) { registry.Register<DataManager>("DataManager"); }

void DataManager::OnCreate() {
  if (instance && instance.get() != this) {
    scene().Destroy(&view());
    return;
  }
  instance = this;
  // A broken catalog stops the start here, with every problem listed, rather
  // than as an out-of-range index in some screen later.
  Catalogs catalogs;
  try {
    catalogs = LoadCatalogs(resources());
  } catch (const CatalogError& error) {
    for (const auto& problem : error.problems()) log().Error(problem);
    throw;
  }
  lessonData = std::move(catalogs.lessonData);
  quizData = std::move(catalogs.quizData);
  lessonChordData = std::move(catalogs.lessonChordData);
  quizChordData = std::move(catalogs.quizChordData);
  LoadData();
  LoadPlayerData();
  LoadChordData();
  LoadMixupData();
}

void DataManager::OnDestroy() {
  if (instance.get() == this) instance.reset();
}

// ---- local store ---------------------------------------------------------

namespace {

// A missing key keeps the record; an unreadable one gives a fresh default.
template <class T, class Decode>
void LoadRecord(const KeyValueStore& store, const char* key, T& record, Decode decode) {
  if (!store.HasKey(key)) return;
  auto decoded = decode(store.GetString(key));
  record = decoded ? std::move(*decoded) : T{};
}

}  // namespace

void DataManager::LoadData() {
  LoadRecord(store(), kScoreKey, scoreData, DecodeScoreData);
  LoadRecord(store(), kProfileKey, profileData, DecodeProfileData);
}

void DataManager::LoadChordData() {
  LoadRecord(store(), kScoreChordKey, scoreChordData, DecodeScoreChordData);
  LoadRecord(store(), kProfileChordKey, profileChordData, DecodeProfileChordData);
}

void DataManager::LoadPlayerData() {
  if (!store().HasKey(kPlayerKey)) return;
  if (auto decoded = DecodePlayerData(store().GetString(kPlayerKey))) playerData = std::move(*decoded);
  // The picture fetch arrives with sign-in.
}

void DataManager::SaveData() {
  const std::string score = EncodeRecord(scoreData);
  const std::string profile = EncodeRecord(profileData);
  store().SetString(kScoreKey, score);
  store().SetString(kProfileKey, profile);
  if (IsSignedIn()) {
    MirrorToCloud("scoredata", score);
    MirrorToCloud("profiledata", profile);
  }
  SaveMixupData();
}

void DataManager::SaveChordData() {
  const std::string score = EncodeRecord(scoreChordData);
  const std::string profile = EncodeRecord(profileChordData);
  store().SetString(kScoreChordKey, score);
  store().SetString(kProfileChordKey, profile);
  if (IsSignedIn()) {
    MirrorToCloud("scorechorddata", score);
    MirrorToCloud("profilechorddata", profile);
  }
  SaveMixupChordData();
}

void DataManager::SaveOnlyProfileData() {
  const std::string profile = EncodeRecord(profileData);
  store().SetString(kProfileKey, profile);
  if (IsSignedIn()) MirrorToCloud("profiledata", profile);
  SaveMixupData();
}

void DataManager::SaveOnlyProfileChordData() {
  const std::string profile = EncodeRecord(profileChordData);
  store().SetString(kProfileChordKey, profile);
  if (IsSignedIn()) MirrorToCloud("profilechorddata", profile);
  SaveMixupChordData();
}

// ---- mix-ups ----------------------------------------------------------------

namespace {

// Loads like the progress records and notes the text the store now stands
// for: what was read, or an empty record's text when nothing was.
template <class T, class Decode>
void LoadMixupRecord(const KeyValueStore& store, const char* key, T& record, std::string& stored, Decode decode) {
  LoadRecord(store, key, record, decode);
  stored = EncodeRecord(store.HasKey(key) ? record : T{});
}

template <class T>
void SaveMixupRecord(KeyValueStore& store, const char* key, const T& record, std::string& stored) {
  std::string text = EncodeRecord(record);
  if (text == stored) return;
  store.SetString(key, text);
  stored = std::move(text);
}

}  // namespace

void DataManager::LoadMixupData() {
  LoadMixupRecord(store(), kMixupKey, mixupData, storedMixup_, DecodeMixupData);
  LoadMixupRecord(store(), kMixupChordKey, mixupChordData, storedMixupChord_, DecodeMixupChordData);
}

void DataManager::SaveMixupData() { SaveMixupRecord(store(), kMixupKey, mixupData, storedMixup_); }

void DataManager::SaveMixupChordData() {
  SaveMixupRecord(store(), kMixupChordKey, mixupChordData, storedMixupChord_);
}

bool DataManager::IsSignedIn() const { return false; }

void DataManager::MirrorToCloud(const char* /*node*/, const std::string& /*json*/) {
  // The database client comes with sign-in; until then nothing is sent.
}

// ---- progression -----------------------------------------------------------

View* DataManager::FindMapItem(const std::string& name) const {
  // Items culled out of view are hidden, and an opened item must still be
  // shown as open when it scrolls back, so hidden items count too.
  if (View* shown = scene().Find(name)) return shown;
  for (const auto& root : scene().roots()) {
    if (root->name == name) return root.get();
    if (View* found = root->FindDescendant(name)) return found;
  }
  return nullptr;
}

void DataManager::UpdateStar() { scoreData.starAmount = SumOfScores(scoreData.score); }

void DataManager::UpdateChordStar() { scoreChordData.starAmount = SumOfScores(scoreChordData.score); }

void DataManager::UpdateScore(int stage, int score) {
  // Results come from the screens as lives left; anything else is ignored
  // rather than written past the record.
  if (stage < 0 || stage >= static_cast<int>(scoreData.score.size())) return;
  if (score > scoreData.score[stage]) {
    scoreData.score[stage] = score;
    UpdateStar();
    if (auto* map = Map()) map->UpdateStarPanel(stage, score, scoreData.starAmount);
  }
  UpdateUnlock(stage);
}

void DataManager::UpdateUnlock(int i) {
  const int opened = NoteUnlockStep(scoreData, lessonData, quizData, i);
  if (opened < 0) return;
  auto* map = Map();
  if (!map) return;
  const LessonInformation& entry = lessonData.lessonInfo[opened];
  View* item = FindMapItem("selectedPanel" + std::to_string(opened));
  if (entry.type == "quiz") map->EnableQuiz(item, entry);
  else map->EnableLesson(item, entry);
}

void DataManager::UpdateScoreChord(int stage, int score) {
  if (stage < 0 || stage >= static_cast<int>(scoreChordData.score.size())) return;
  if (score <= scoreChordData.score[stage]) return;
  scoreChordData.score[stage] = score;
  UpdateChordStar();
  if (auto* map = Map()) map->UpdateStarChordPanel(stage, score, scoreChordData.starAmount);
  UpdateChordUnlock(stage);
}

void DataManager::UpdateChordUnlock(int i) {
  const ChordUnlocks opened = ChordUnlockStep(scoreChordData, lessonChordData, quizChordData, i);
  auto* map = Map();
  if (!map) return;
  if (opened.lesson >= 0)
    map->EnableChordLesson(FindMapItem("selectedChordPanel" + std::to_string(opened.lesson)),
                           lessonChordData.lessonInfo[opened.lesson]);
  if (opened.quiz >= 0)
    map->EnableQuizChord(FindMapItem("selectedChordPanel" + std::to_string(opened.quiz)),
                         lessonChordData.lessonInfo[opened.quiz]);
}

}  // namespace earwise
