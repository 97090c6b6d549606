#include "core/data_manager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/progression.h"
#include "core/record_merge.h"

#include <memory>
#include <optional>

#include "platform/cloud.h"
#include "platform/registry.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/store.h"
#include "platform/view.h"

namespace earwise {

// The readers are passed by address below. WebAssembly gives a function
// pointer the signature of the function's complete types, and a template's
// result that was never needed here is not complete: these make it so, or
// the web build links the pointers to a stub that traps.
static_assert(sizeof(RecordRead<ScoreData>) > 0 && sizeof(RecordRead<ProfileData>) > 0 &&
              sizeof(RecordRead<ScoreChordData>) > 0 && sizeof(RecordRead<ProfileChordData>) > 0);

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

namespace {
SyncViews noViews;
SyncViews* syncViews = &noViews;
}  // namespace

SyncViews& CurrentSyncViews() { return *syncViews; }
void SetSyncViews(SyncViews* views) { syncViews = views ? views : &noViews; }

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
  if (stored.isInt)
    result.problems.push_back("the stored value is the number " + std::to_string(stored.intValue) + ", not text");
  record = std::move(result.record);
  if (result.clean()) {
    unclean_.erase(key);
    return;
  }
  unclean_[key] = stored;
  log().Error(std::string(key) +
              (result.readable ? ": kept what could be read" : ": unreadable, using a fresh record") +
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
  LoadRecord(kPlayerKey, playerData, ReadPlayerData);
  if (playerData.PhotoUrl && !playerData.PhotoUrl->empty()) LoadImage(*playerData.PhotoUrl);
}

void DataManager::SavePlayerData(const std::string& displayName, const std::string& photoURL, const std::string& ID) {
  CurrentSyncViews().UpdatePlayerName(displayName);
  playerData.DisplayName = displayName;
  playerData.PhotoUrl = photoURL;
  playerData.ID = ID;
  store().SetString(kPlayerKey, EncodeRecord(playerData));
  if (!photoURL.empty()) LoadImage(photoURL);
}

void DataManager::LoadImage(const std::string& url) { StartRoutine(FetchPlayerImage(url)); }

Routine DataManager::FetchPlayerImage(std::string url) {
  Cloud* cloud = scene().services().cloud;
  if (!cloud || !cloud->pictures) co_return;
  struct Fetch {
    bool done = false;
    std::optional<FetchedPicture> picture;
  };
  // Shared with the completion, which may come after this routine has died.
  auto fetch = std::make_shared<Fetch>();
  cloud->pictures->Fetch(url, [fetch](std::optional<FetchedPicture> picture) {
    fetch->picture = std::move(picture);
    fetch->done = true;
  });
  while (!fetch->done) co_await NextFrame{};
  if (!fetch->picture) {
    // A picture that did not come (a file that does not decode, a host that
    // is not allowed) is not asked for at every start from now on; the next
    // sign-in brings the account's address again.
    if (playerData.PhotoUrl == url) {
      playerData.PhotoUrl = "";
      store().SetString(kPlayerKey, EncodeRecord(playerData));
    }
    co_return;
  }
  playerImage = fetch->picture->picture;
  playerImageSize = {static_cast<float>(fetch->picture->width), static_cast<float>(fetch->picture->height)};
  CurrentSyncViews().ShowPlayerImage(*fetch->picture);
}

std::string DataManager::BackupKey(const std::string& key) const {
  const std::string base = key + kBackupInfix + LocalTimeText(device().LocalTicks());
  std::string candidate = base;
  for (int n = 2; store().HasKey(candidate); ++n) candidate = base + "-" + std::to_string(n);
  return candidate;
}

void DataManager::StoreRecord(const char* key, const std::string& text, bool keepReplaced) {
  auto unclean = unclean_.find(key);
  const bool stored = store().HasKey(key);
  const StoredValue current = stored ? Stored(store(), key) : StoredValue{};
  // Only the text that was read is worth keeping; if something else has
  // replaced it since, that is not ours to copy. A merge keeps whatever it
  // replaces, unless that is the very text it writes.
  const bool readAsUnclean = unclean != unclean_.end() && stored && current == unclean->second;
  const bool replaced = keepReplaced && stored && (current.isInt || current.stringValue != text);
  if (readAsUnclean || replaced) {
    const std::string backup = BackupKey(key);
    if (current.isInt) store().SetInt(backup, current.intValue);
    else store().SetString(backup, current.stringValue);
    log().Info(std::string(key) +
               (readAsUnclean ? ": the value that did not decode" : ": the value the cloud merge replaced") +
               " is kept under \"" + backup + "\"");
  }
  if (unclean != unclean_.end()) unclean_.erase(unclean);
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

bool DataManager::IsSignedIn() const {
  CloudLink* link = Link();
  return store().HasKey(kFireBaseTokenKey) && !playerData.ID.empty() && link && link->HasCurrentUser();
}

void DataManager::MirrorToCloud(const char* node, const std::string& json) {
  if (CloudLink* link = Link()) link->WriteNode(node, playerData.ID, json);
}

// ---- merges with the cloud -------------------------------------------------

void DataManager::WriteUpLocalWinner(const char* node, const std::string& json) {
  CloudLink* link = Link();
  if (link && link->HasCurrentUser()) link->WriteNode(node, playerData.ID, json);
}

// Cloud text is outside input: it is read by the same helpers as stored
// text. Only a text that reads cleanly takes part: a mended one (a field
// missing, a value out of range) is no record of what was earned, so it
// counts as unreadable, and then the local record stays and nothing is
// written anywhere. The one compared value decides which side wins: a
// winning cloud record goes to the store, a winning local one to the cloud.
// `combine(winner, loser)` makes the record that is kept of the two: the
// progress records take both sides' stars, so that winning never costs the
// other side one; the statistics take the winner whole (their counts cannot
// be added without counting answers twice). Whatever the store held before
// a merge replaced it is kept under a backup key. The store is written
// before the live record changes, so a store that fails keeps the local one
// live.
template <class T, class Read, class CloudWins, class Combine>
void DataManager::MergeFromCloud(T& local, const std::string& text, Read read, CloudWins cloudWins, Combine combine,
                                 const char* key, const char* node) {
  RecordRead<T> cloud = read(text);
  if (!cloud.clean()) return;
  const bool cloudWon = cloudWins(cloud.record, local);
  T kept = cloudWon ? combine(cloud.record, local) : combine(local, cloud.record);
  if (cloudWon) {
    // A cloud record that already holds everything is stored as received.
    StoreRecord(key, kept == cloud.record ? text : EncodeRecord(kept), /*keepReplaced=*/true);
    local = std::move(kept);
    return;
  }
  if (!(kept == local)) {
    StoreRecord(key, EncodeRecord(kept), /*keepReplaced=*/true);
    local = std::move(kept);
  }
  WriteUpLocalWinner(node, EncodeRecord(local));
}

namespace {

template <class T>
T Winner(const T& winner, const T&) {
  return winner;
}

}  // namespace

void DataManager::LoadScoreDataFromCloud(const std::string& jsonData) {
  MergeFromCloud(
      scoreData, jsonData, ReadScoreData,
      [](const ScoreData& cloud, const ScoreData& local) { return cloud.currentUnlock >= local.currentUnlock; },
      MergeScoreData, kScoreKey, "scoredata");
}

void DataManager::LoadScoreChordDataFromCloud(const std::string& jsonData) {
  MergeFromCloud(
      scoreChordData, jsonData, ReadScoreChordData,
      [](const ScoreChordData& cloud, const ScoreChordData& local) {
        return cloud.unlockList.size() >= local.unlockList.size();
      },
      MergeScoreChordData, kScoreChordKey, "scorechorddata");
}

void DataManager::LoadProfileDataFromCloud(const std::string& jsonData) {
  MergeFromCloud(
      profileData, jsonData, ReadProfileData,
      [](const ProfileData& cloud, const ProfileData& local) { return cloud.allPlayed[0] > local.allPlayed[0]; },
      Winner<ProfileData>, kProfileKey, "profiledata");
}

void DataManager::LoadProfileChordDataFromCloud(const std::string& jsonData) {
  MergeFromCloud(
      profileChordData, jsonData, ReadProfileChordData,
      [](const ProfileChordData& cloud, const ProfileChordData& local) {
        return cloud.allPlayed[0] > local.allPlayed[0];
      },
      Winner<ProfileChordData>, kProfileChordKey, "profilechorddata");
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
