#pragma once

#include <concepts>
#include <map>
#include <string>

#include "core/catalogs.h"
#include "core/cloud_sync.h"
#include "core/lesson_map_view.h"
#include "core/mixup_records.h"
#include "core/records.h"
#include "platform/component.h"
#include "platform/geometry.h"
#include "platform/ref.h"
#include "platform/registry.h"
#include "platform/store.h"

namespace earwise {

class ComponentRegistry;

// Local-store keys of the progress records and the player identity.
inline constexpr const char* kScoreKey = "ScoreJsonData";
inline constexpr const char* kProfileKey = "ProfileJsonData";
inline constexpr const char* kScoreChordKey = "ScoreChordJsonData";
inline constexpr const char* kProfileChordKey = "ProfileChordJsonData";
inline constexpr const char* kPlayerKey = "PlayerData";
inline constexpr const char* kFireBaseTokenKey = "FireBaseToken";

// A stored record text that did not decode as it stands is copied, before a
// save replaces it, to its key + ".backup." + the local time
// ("ScoreJsonData.backup.2026-01-05T09:00:00"), so whatever the repair could
// not keep is still on disk for a person to recover.
inline constexpr const char* kBackupInfix = ".backup.";

// Owns every progress record and catalog for the whole run. Screens change
// the records in place through `instance` and never keep copies, because the
// loads replace them as a whole.
class DataManager : public Component {
 public:
  ScoreData scoreData;
  ProfileData profileData;
  ScoreChordData scoreChordData;
  ProfileChordData profileChordData;
  LessonData lessonData;
  QuizData quizData;
  QuizChordData quizChordData;
  LessonChordData lessonChordData;
  PlayerData playerData;
  // What the learner hears instead, per note and per chord; local only.
  MixupData mixupData;
  MixupChordData mixupChordData;
  // The signed-in player's picture (a picture path the views can show);
  // empty until one has arrived.
  std::string playerImage;
  Vec2 playerImageSize{0, 0};  // its width and height in pixels
  static Ref<DataManager> instance;

  static void Describe(ClassBuilder<DataManager>& c);

  void LoadData();
  void LoadChordData();
  void SaveData();
  void SaveChordData();
  void SaveOnlyProfileData();
  void SaveOnlyProfileChordData();
  void LoadPlayerData();
  void SavePlayerData(const std::string& displayName, const std::string& photoURL, const std::string& ID);
  // Fetches the player's picture; it shows once it has arrived.
  void LoadImage(const std::string& url);

  // The merges of the records read back from the cloud after a sign-in.
  void LoadScoreDataFromCloud(const std::string& jsonData);
  void LoadScoreChordDataFromCloud(const std::string& jsonData);
  void LoadProfileDataFromCloud(const std::string& jsonData);
  void LoadProfileChordDataFromCloud(const std::string& jsonData);
  // The two mix-up records. A save writes a record only when it differs from
  // what the store holds, so an untouched profile gains no keys and a stored
  // text that could not be read stays until there is something new to keep.
  void LoadMixupData();
  void SaveMixupData();
  void SaveMixupChordData();

  void UpdateScore(int stage, int score);
  void UpdateStar();
  void UpdateUnlock(int i);
  void UpdateScoreChord(int stage, int score);
  void UpdateChordStar();
  void UpdateChordUnlock(int i);

  // The lesson map that shows what the rules change; it must be a live
  // object (a component) so a destroyed map is simply skipped.
  template <class T>
  requires std::derived_from<T, Object> && std::derived_from<T, LessonMapView>
  void SetLessonMap(T* map) {
    lessonMap_ = map;
    lessonMapLife_ = Ref<Object>(static_cast<Object*>(map));
  }
  void ClearLessonMap() {
    lessonMap_ = nullptr;
    lessonMapLife_.reset();
  }

  // The sign-in controller, a layer above; a destroyed one is skipped.
  template <class T>
  requires std::derived_from<T, Object> && std::derived_from<T, CloudLink>
  void SetCloudLink(T* link) {
    cloudLink_ = link;
    cloudLinkLife_ = Ref<Object>(static_cast<Object*>(link));
  }

  // Saves mirror to the cloud only for a signed-in user: this device signed
  // in once ("FireBaseToken"), the identity is known, and the sign-in
  // controller reports a current user in this run.
  bool IsSignedIn() const;

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  LessonMapView* Map() const { return lessonMapLife_ ? lessonMap_ : nullptr; }
  View* FindMapItem(const std::string& name) const;
  void MirrorToCloud(const char* node, const std::string& json);
  template <class T, class Read>
  void LoadRecord(const char* key, T& record, Read read);
  // Writes a record's text, first copying to a backup key a stored text
  // that did not decode cleanly, or, with `keepReplaced`, any stored text
  // that differs from the new one.
  void StoreRecord(const char* key, const std::string& text, bool keepReplaced = false);
  std::string BackupKey(const std::string& key) const;
  CloudLink* Link() const { return cloudLinkLife_ ? cloudLink_ : nullptr; }
  // The local record lost a merge: the cloud gets it, when someone is signed in.
  void WriteUpLocalWinner(const char* node, const std::string& json);
  template <class T, class Read, class CloudWins, class Combine>
  void MergeFromCloud(T& local, const std::string& text, Read read, CloudWins cloudWins, Combine combine,
                      const char* key, const char* node);
  Routine FetchPlayerImage(std::string url);
  // Stores `text` under `key` unless it is what the store already stands
  // for (`stored`), which it then becomes.
  void StoreIfChanged(const char* key, std::string text, std::string& stored);

  LessonMapView* lessonMap_ = nullptr;
  Ref<Object> lessonMapLife_;
  // Stored values that did not decode cleanly, by key, as they were read;
  // each is backed up by the first save of its key.
  std::map<std::string, StoredValue> unclean_;
  CloudLink* cloudLink_ = nullptr;
  Ref<Object> cloudLinkLife_;
  // The mix-up texts the store holds (or would hold, for a missing key).
  std::string storedMixup_, storedMixupChord_;
};

// Registers the core components with the engine.
void RegisterCoreComponents(ComponentRegistry& registry);

}  // namespace earwise
