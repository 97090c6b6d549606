#pragma once

#include <concepts>
#include <map>
#include <string>

#include "core/catalogs.h"
#include "core/lesson_map_view.h"
#include "core/mixup_records.h"
#include "core/records.h"
#include "platform/component.h"
#include "platform/ref.h"
#include "platform/store.h"
#include "platform/registry.h"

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
  static Ref<DataManager> instance;

  static void Describe(ClassBuilder<DataManager>& c);

  void LoadData();
  void LoadChordData();
  void SaveData();
  void SaveChordData();
  void SaveOnlyProfileData();
  void SaveOnlyProfileChordData();
  void LoadPlayerData();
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

  // Saves mirror to the cloud only for a signed-in user; sign-in does not
  // exist yet, so this is false.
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
  // Writes a record's text, first copying a stored text that did not
  // decode cleanly to a backup key.
  void StoreRecord(const char* key, const std::string& text);
  std::string BackupKey(const std::string& key) const;
  // Stores `text` under `key` unless it is what the store already stands
  // for (`stored`), which it then becomes.
  void StoreIfChanged(const char* key, std::string text, std::string& stored);

  LessonMapView* lessonMap_ = nullptr;
  Ref<Object> lessonMapLife_;
  // Stored values that did not decode cleanly, by key, as they were read;
  // each is backed up by the first save of its key.
  std::map<std::string, StoredValue> unclean_;
  // The mix-up texts the store holds (or would hold, for a missing key).
  std::string storedMixup_, storedMixupChord_;
};

// Registers the core components with the engine.
void RegisterCoreComponents(ComponentRegistry& registry);

}  // namespace earwise
