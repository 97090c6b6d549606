#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

namespace earwise {

// Sizes of the progress arrays: one slot per note-track day, per note, per
// chord-track day and per chord of the chord list.
inline constexpr int kNoteTrackDays = 43;
inline constexpr int kNoteCount = 12;
inline constexpr int kChordTrackDays = 42;
inline constexpr int kChordCount = 60;
inline constexpr int kMaxStars = 3;

struct ScoreData {
  int starAmount = 0;
  int currentUnlock = 0;
  std::vector<int> score = std::vector<int>(kNoteTrackDays, 0);
  bool operator==(const ScoreData&) const = default;
};

struct ProfileData {
  std::vector<int> allPlayed = std::vector<int>(kNoteCount, 0);
  std::vector<int> rightPlayed = std::vector<int>(kNoteCount, 0);
  bool operator==(const ProfileData&) const = default;
};

struct ScoreChordData {
  int starAmount = 0;
  std::vector<int> unlockList;
  std::vector<int> score = std::vector<int>(kChordTrackDays, 0);
  bool operator==(const ScoreChordData&) const = default;
};

struct ProfileChordData {
  std::vector<int> allPlayed = std::vector<int>(kChordCount, 0);
  std::vector<int> rightPlayed = std::vector<int>(kChordCount, 0);
  bool operator==(const ProfileChordData&) const = default;
};

struct PlayerData {
  std::string DisplayName;
  std::optional<std::string> PhotoUrl;  // no value until a sign-in gives one
  std::string ID;
  bool operator==(const PlayerData&) const = default;
};

EARWISE_JSON_RECORD(ScoreData, starAmount, currentUnlock, score)
EARWISE_JSON_RECORD(ProfileData, allPlayed, rightPlayed)
EARWISE_JSON_RECORD(ScoreChordData, starAmount, unlockList, score)
EARWISE_JSON_RECORD(ProfileChordData, allPlayed, rightPlayed)
void to_json(Json& j, const PlayerData& p);
void from_json(const Json& j, PlayerData& p);

// Stored records are outside input: the local store may hold text from an
// older build, a hand edit or a damaged file, and the cloud may hold anything.
// A record is accepted only when it has every field, its arrays have exactly
// the lengths the rules index, and every value is in range (scores 0..3,
// `currentUnlock` a note-track day, `unlockList` chord-track days, counters
// not negative). Anything else counts as undecodable, so the caller falls back
// to a fresh default record; the stored text itself is left alone. The one
// derived value, `starAmount`, is recomputed from the scores rather than
// trusted.
std::optional<ScoreData> DecodeScoreData(const std::string& text);
std::optional<ProfileData> DecodeProfileData(const std::string& text);
std::optional<ScoreChordData> DecodeScoreChordData(const std::string& text);
std::optional<ProfileChordData> DecodeProfileChordData(const std::string& text);
std::optional<PlayerData> DecodePlayerData(const std::string& text);

}  // namespace earwise
