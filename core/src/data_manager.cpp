#include "core/data_manager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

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

// The stored value under `key`, of either kind.
StoredValue Stored(const KeyValueStore& store, const std::string& key) {
  // GetString answers its fallback for an int; two different fallbacks tell
  // an int from a string that happens to equal one of them.
  const std::string a = store.GetString(key, "\x01"), b = store.GetString(key, "\x02");
  if (a == b) return StoredValue{.isInt = false, .intValue = 0, .stringValue = a};
  return StoredValue{.isInt = true, .intValue = store.GetInt(key), .stringValue = {}};
}

// Local time as the backup keys show it, from 100-ns ticks since 0001-01-01.
std::string LocalTimeText(int64_t ticks) {
  constexpr int64_t kTicksPerSecond = 10'000'000, kDaysFrom1To1970 = 719'162;
  const int64_t seconds = std::max<int64_t>(ticks, 0) / kTicksPerSecond;
  const std::chrono::sys_days day{std::chrono::days{seconds / 86400 - kDaysFrom1To1970}};
  const std::chrono::year_month_day date{day};
  const int64_t inDay = seconds % 86400;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), static_cast<int>(inDay / 3600),
                static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
  return text;
}

}  // namespace

// A missing key keeps the record. Anything else is read field by field: what
// can be kept is kept, and a text that cannot be read at all gives a fresh
// default. Either way a text that did not decode cleanly is logged and kept
// for a backup, because the next save would otherwise overwrite it.
template <class T, class Read>
void DataManager::LoadRecord(const char* key, T& record, Read read) {
  if (!store().HasKey(key)) return;
  const StoredValue stored = Stored(store(), key);
  auto result = stored.isInt ? decltype(read(std::string())){} : read(stored.stringValue);
  if (stored.isInt) result.problems.push_back("the stored value is the number " + std::to_string(stored.intValue) + ", not text");
  record = std::move(result.record);
  if (result.clean()) {
    unclean_.erase(key);
    return;
  }
  unclean_[key] = stored;
  log().Error(std::string(key) + (result.readable ? ": kept what could be read" : ": unreadable, using a fresh record") +
              "; the stored value is backed up at the next save");
  for (const auto& problem : result.problems) log().Error(std::string(key) + ": " + problem);
}

void DataManager::LoadData() {
  LoadRecord(kScoreKey, scoreData, ReadScoreData);
  LoadRecord(kProfileKey, profileData, ReadProfileData);
}

void DataManager::LoadChordData() {
  LoadRecord(kScoreChordKey, scoreChordData, ReadScoreChordData);
  LoadRecord(kProfileChordKey, profileChordData, ReadProfileChordData);
}

void DataManager::LoadPlayerData() {
  // The picture fetch arrives with sign-in.
  LoadRecord(kPlayerKey, playerData, ReadPlayerData);
}

std::string DataManager::BackupKey(const std::string& key) const {
  const std::string base = key + kBackupInfix + LocalTimeText(device().LocalTicks());
  std::string candidate = base;
  for (int n = 2; store().HasKey(candidate); ++n) candidate = base + "-" + std::to_string(n);
  return candidate;
}

void DataManager::StoreRecord(const char* key, const std::string& text) {
  auto unclean = unclean_.find(key);
  if (unclean != unclean_.end()) {
    // Only the text that was read is worth keeping; if something else has
    // replaced it since, that is not ours to copy.
    if (store().HasKey(key) && Stored(store(), key) == unclean->second) {
      const std::string backup = BackupKey(key);
      if (unclean->second.isInt) store().SetInt(backup, unclean->second.intValue);
      else store().SetString(backup, unclean->second.stringValue);
      log().Info(std::string(key) + ": the value that did not decode is kept under \"" + backup + "\"");
    }
    unclean_.erase(unclean);
  }
  store().SetString(key, text);
}

void DataManager::SaveData() {
  const std::string score = EncodeRecord(scoreData);
  const std::string profile = EncodeRecord(profileData);
  StoreRecord(kScoreKey, score);
  StoreRecord(kProfileKey, profile);
  if (IsSignedIn()) {
    MirrorToCloud("scoredata", score);
    MirrorToCloud("profiledata", profile);
  }
  SaveMixupData();
}

void DataManager::SaveChordData() {
  const std::string score = EncodeRecord(scoreChordData);
  const std::string profile = EncodeRecord(profileChordData);
  StoreRecord(kScoreChordKey, score);
  StoreRecord(kProfileChordKey, profile);
  if (IsSignedIn()) {
    MirrorToCloud("scorechorddata", score);
    MirrorToCloud("profilechorddata", profile);
  }
  SaveMixupChordData();
}

void DataManager::SaveOnlyProfileData() {
  const std::string profile = EncodeRecord(profileData);
  StoreRecord(kProfileKey, profile);
  if (IsSignedIn()) MirrorToCloud("profiledata", profile);
  SaveMixupData();
}

void DataManager::SaveOnlyProfileChordData() {
  const std::string profile = EncodeRecord(profileChordData);
  StoreRecord(kProfileChordKey, profile);
  if (IsSignedIn()) MirrorToCloud("profilechorddata", profile);
  SaveMixupChordData();
}

// ---- mix-ups ----------------------------------------------------------------

void DataManager::LoadMixupData() {
  LoadRecord(kMixupKey, mixupData, ReadMixupData);
  LoadRecord(kMixupChordKey, mixupChordData, ReadMixupChordData);
  // What the store now stands for: what was read, or an empty record's text
  // when nothing was.
  storedMixup_ = EncodeRecord(store().HasKey(kMixupKey) ? mixupData : MixupData{});
  storedMixupChord_ = EncodeRecord(store().HasKey(kMixupChordKey) ? mixupChordData : MixupChordData{});
}

void DataManager::SaveMixupData() { StoreIfChanged(kMixupKey, EncodeRecord(mixupData), storedMixup_); }

void DataManager::SaveMixupChordData() {
  StoreIfChanged(kMixupChordKey, EncodeRecord(mixupChordData), storedMixupChord_);
}

void DataManager::StoreIfChanged(const char* key, std::string text, std::string& stored) {
  if (text == stored) return;
  StoreRecord(key, text);
  stored = std::move(text);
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
