#include "core/data_manager.h"

#include "core/progression.h"

#include <memory>
#include <optional>

#include "platform/cloud.h"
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
  auto decoded = DecodePlayerData(store().GetString(kPlayerKey));
  if (!decoded) return;
  playerData = std::move(*decoded);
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
  if (!fetch->picture) co_return;
  playerImage = fetch->picture->picture;
  playerImageSize = {static_cast<float>(fetch->picture->width), static_cast<float>(fetch->picture->height)};
  CurrentSyncViews().ShowPlayerImage(*fetch->picture);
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
}

void DataManager::SaveOnlyProfileData() {
  const std::string profile = EncodeRecord(profileData);
  store().SetString(kProfileKey, profile);
  if (IsSignedIn()) MirrorToCloud("profiledata", profile);
}

void DataManager::SaveOnlyProfileChordData() {
  const std::string profile = EncodeRecord(profileChordData);
  store().SetString(kProfileChordKey, profile);
  if (IsSignedIn()) MirrorToCloud("profilechorddata", profile);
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

namespace {

// Cloud text is outside input: it goes through the same decoding as stored
// text, and anything that does not decode leaves the local record alone and
// writes nothing anywhere. The one compared value decides; the winner is
// taken whole. On a cloud win the store gets the text exactly as received
// before the live record changes, so a failing store keeps the local one.
template <class T, class Decode, class CloudWins>
void Merge(DataManager& data, KeyValueStore& store, T& local, const std::string& text, Decode decode,
           CloudWins cloudWins, const char* key, const char* node, void (DataManager::*writeUp)(const char*, const std::string&)) {
  std::optional<T> cloud = decode(text);
  if (!cloud) return;
  if (cloudWins(*cloud, local)) {
    store.SetString(key, text);
    local = std::move(*cloud);
  } else {
    (data.*writeUp)(node, EncodeRecord(local));
  }
}

}  // namespace

void DataManager::LoadScoreDataFromCloud(const std::string& jsonData) {
  Merge(*this, store(), scoreData, jsonData, DecodeScoreData,
        [](const ScoreData& cloud, const ScoreData& local) { return cloud.currentUnlock >= local.currentUnlock; },
        kScoreKey, "scoredata", &DataManager::WriteUpLocalWinner);
}

void DataManager::LoadScoreChordDataFromCloud(const std::string& jsonData) {
  Merge(*this, store(), scoreChordData, jsonData, DecodeScoreChordData,
        [](const ScoreChordData& cloud, const ScoreChordData& local) {
          return cloud.unlockList.size() >= local.unlockList.size();
        },
        kScoreChordKey, "scorechorddata", &DataManager::WriteUpLocalWinner);
}

void DataManager::LoadProfileDataFromCloud(const std::string& jsonData) {
  Merge(*this, store(), profileData, jsonData, DecodeProfileData,
        [](const ProfileData& cloud, const ProfileData& local) { return cloud.allPlayed[0] > local.allPlayed[0]; },
        kProfileKey, "profiledata", &DataManager::WriteUpLocalWinner);
}

void DataManager::LoadProfileChordDataFromCloud(const std::string& jsonData) {
  Merge(*this, store(), profileChordData, jsonData, DecodeProfileChordData,
        [](const ProfileChordData& cloud, const ProfileChordData& local) {
          return cloud.allPlayed[0] > local.allPlayed[0];
        },
        kProfileChordKey, "profilechorddata", &DataManager::WriteUpLocalWinner);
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
