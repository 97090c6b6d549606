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

// The longest display name kept, in bytes, as the sync server gives it:
// a longer stored one is cut there when it is read.
inline constexpr size_t kMaxDisplayNameBytes = 256;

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

// What reading a record's stored (or cloud) text gave.
template <class T>
struct RecordRead {
  T record;  // as much as could be read; defaults where nothing could
  // False when the text is not a JSON object at all: then `record` is a
  // fresh default, the one case where nothing of it can be kept.
  bool readable = false;
  // What was wrong and how it was mended ("score[5] is 4, kept as 3"), in
  // the order met; empty for a text that decoded as it stands.
  std::vector<std::string> problems;
  bool clean() const { return readable && problems.empty(); }
};

// Stored records are outside input: the local store may hold text from an
// older build, a hand edit or a damaged file, and the cloud may hold anything.
// One bad value must not cost a learner the rest of a record, so each field
// is read on its own: integers outside their range are clamped (scores to
// 0..3, `currentUnlock` to a note-track day, counters to 0..INT32_MAX), as
// is a number too large for any integer (1e20, or 1e400, which is beyond
// even a double); a value that is not an integer at all (a float, a bool,
// text) leaves that one slot at its default. Arrays are cut or padded to the
// lengths the rules index; `unlockList` keeps its valid, distinct
// chord-track days in order. Missing fields take their defaults, unknown
// ones are ignored however deep they nest, `DisplayName` is cut to
// kMaxDisplayNameBytes, and bytes that are not UTF-8 are replaced before
// parsing. `starAmount` is derived and recomputed from the scores, never
// trusted. A problem that a list repeats element after element is told once,
// with a count.
RecordRead<ScoreData> ReadScoreData(const std::string& text);
RecordRead<ProfileData> ReadProfileData(const std::string& text);
RecordRead<ScoreChordData> ReadScoreChordData(const std::string& text);
RecordRead<ProfileChordData> ReadProfileChordData(const std::string& text);
RecordRead<PlayerData> ReadPlayerData(const std::string& text);

// The record when the text is readable (mended as above), else nothing.
std::optional<ScoreData> DecodeScoreData(const std::string& text);
std::optional<ProfileData> DecodeProfileData(const std::string& text);
std::optional<ScoreChordData> DecodeScoreChordData(const std::string& text);
std::optional<ProfileChordData> DecodeProfileChordData(const std::string& text);
std::optional<PlayerData> DecodePlayerData(const std::string& text);

// Counts one answered question for note (or chord) `index`: both counters
// stop at INT32_MAX instead of wrapping, so a long-played profile never
// turns negative. An index outside the arrays counts nothing.
void CountAnswer(std::vector<int>& allPlayed, std::vector<int>& rightPlayed, int index, bool right);

// a + 1, but never past INT32_MAX.
int SaturatingIncrement(int value);

}  // namespace earwise
