// Stored and cloud record texts: whatever the bytes, reading must not crash
// or hit undefined behaviour, a readable text must give a record the rules
// can index safely, and what that record writes must read back as it is.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/progression.h"
#include "core/records.h"

namespace {

using namespace earwise;

void Require(bool holds) {
  if (!holds) std::abort();
}

bool InRange(const std::vector<int>& values, size_t size, int lo, int hi) {
  if (values.size() != size) return false;
  for (int v : values)
    if (v < lo || v > hi) return false;
  return true;
}

template <class T, class Read>
void Settles(const RecordRead<T>& read, Read again) {
  if (!read.readable) {
    Require(read.record == T{});
    Require(!read.problems.empty());
    return;
  }
  const auto second = again(EncodeRecord(read.record));
  Require(second.clean());
  Require(second.record == read.record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const auto score = ReadScoreData(text);
  Require(InRange(score.record.score, kNoteTrackDays, 0, kMaxStars));
  Require(score.record.currentUnlock >= 0 && score.record.currentUnlock < kNoteTrackDays);
  Require(score.record.starAmount == SumOfScores(score.record.score));
  Settles(score, ReadScoreData);

  const auto chords = ReadScoreChordData(text);
  Require(InRange(chords.record.score, kChordTrackDays, 0, kMaxStars));
  for (int day : chords.record.unlockList) Require(day >= 0 && day < kChordTrackDays);
  Settles(chords, ReadScoreChordData);

  const auto profile = ReadProfileData(text);
  Require(InRange(profile.record.allPlayed, kNoteCount, 0, INT32_MAX));
  Require(InRange(profile.record.rightPlayed, kNoteCount, 0, INT32_MAX));
  Settles(profile, ReadProfileData);

  const auto chordProfile = ReadProfileChordData(text);
  Require(InRange(chordProfile.record.allPlayed, kChordCount, 0, INT32_MAX));
  Settles(chordProfile, ReadProfileChordData);

  Settles(ReadPlayerData(text), ReadPlayerData);
  return 0;
}
