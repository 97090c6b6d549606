#include "core/records.h"

#include <algorithm>
#include <numeric>

namespace earwise {

void to_json(Json& j, const PlayerData& p) {
  j = Json::object();
  j["DisplayName"] = p.DisplayName;
  j["PhotoUrl"] = p.PhotoUrl ? Json(*p.PhotoUrl) : Json(nullptr);
  j["ID"] = p.ID;
}

void from_json(const Json& j, PlayerData& p) {
  j.at("DisplayName").get_to(p.DisplayName);
  const Json& url = j.at("PhotoUrl");
  p.PhotoUrl = url.is_null() ? std::nullopt : std::optional<std::string>(url.get<std::string>());
  j.at("ID").get_to(p.ID);
}

namespace {

bool AllIn(const std::vector<int>& values, int lo, int hi) {
  return std::all_of(values.begin(), values.end(), [&](int v) { return v >= lo && v <= hi; });
}

bool Counters(const std::vector<int>& all, const std::vector<int>& right, size_t size) {
  return all.size() == size && right.size() == size && AllIn(all, 0, INT32_MAX) && AllIn(right, 0, INT32_MAX);
}

int Sum(const std::vector<int>& v) { return std::accumulate(v.begin(), v.end(), 0); }

}  // namespace

std::optional<ScoreData> DecodeScoreData(const std::string& text) {
  auto r = DecodeRecord<ScoreData>(text);
  if (!r || r->score.size() != kNoteTrackDays || !AllIn(r->score, 0, kMaxStars) || r->currentUnlock < 0 ||
      r->currentUnlock >= kNoteTrackDays)
    return std::nullopt;
  r->starAmount = Sum(r->score);
  return r;
}

std::optional<ProfileData> DecodeProfileData(const std::string& text) {
  auto r = DecodeRecord<ProfileData>(text);
  if (!r || !Counters(r->allPlayed, r->rightPlayed, kNoteCount)) return std::nullopt;
  return r;
}

std::optional<ScoreChordData> DecodeScoreChordData(const std::string& text) {
  auto r = DecodeRecord<ScoreChordData>(text);
  if (!r || r->score.size() != kChordTrackDays || !AllIn(r->score, 0, kMaxStars) ||
      !AllIn(r->unlockList, 0, kChordTrackDays - 1))
    return std::nullopt;
  r->starAmount = Sum(r->score);
  return r;
}

std::optional<ProfileChordData> DecodeProfileChordData(const std::string& text) {
  auto r = DecodeRecord<ProfileChordData>(text);
  if (!r || !Counters(r->allPlayed, r->rightPlayed, kChordCount)) return std::nullopt;
  return r;
}

std::optional<PlayerData> DecodePlayerData(const std::string& text) { return DecodeRecord<PlayerData>(text); }

}  // namespace earwise
