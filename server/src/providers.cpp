#include "providers.hpp"

#include <nlohmann/json.hpp>

#include "http_fetch.hpp"
#include "log.hpp"

namespace earwise::sync {

using nlohmann::json;

namespace {

std::chrono::seconds max_age(const std::string& cache_control) {
  const auto pos = cache_control.find("max-age=");
  long seconds = 3600;
  if (pos != std::string::npos) {
    try {
      seconds = std::stol(cache_control.substr(pos + 8));
    } catch (const std::exception&) {
    }
  }
  return std::chrono::seconds(std::clamp(seconds, 60L, 86400L));
}

}  // namespace

JwksCache::JwksCache(Url url, std::string ca_file, std::chrono::seconds min_refetch)
    : url_(std::move(url)), ca_file_(std::move(ca_file)), min_refetch_(min_refetch) {}

bool JwksCache::refresh_locked(std::chrono::steady_clock::time_point now) {
  fetched_at_ = now;
  auto res = http_get(url_, "", ca_file_);
  if (!res.reached || res.status != 200) {
    log_warning("could not fetch the Google signing keys (status " + std::to_string(res.status) + ")");
    return false;
  }
  auto keys = parse_jwks(res.body);
  if (keys.empty()) {
    log_warning("the Google key set holds no usable RSA keys");
    return false;
  }
  keys_ = std::move(keys);
  fetched_ = true;
  expires_at_ = now + max_age(res.cache_control);
  return true;
}

PublicKey JwksCache::find(const std::string& kid, bool& fetch_failed) {
  // One lock for lookups and fetches: a fetch is rare, and holding the lock
  // makes concurrent sign-ins wait for it instead of all fetching at once.
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  const auto since = now - fetched_at_;
  // While the provider has never answered, ask at most once a second.
  const auto interval = fetched_ ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(min_refetch_)
                                 : std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(1));
  bool tried = false;
  if ((!fetched_ || now >= expires_at_) && since >= interval) {
    // On failure keep serving the keys we have; they are still the provider's.
    refresh_locked(now);
    tried = true;
  }
  if (auto it = keys_.find(kid); it != keys_.end()) return it->second;
  if (!tried && fetched_ && since >= interval) {
    // An unknown key ID: the provider may have rotated its keys.
    refresh_locked(now);
    if (auto it = keys_.find(kid); it != keys_.end()) return it->second;
  }
  if (!fetched_) fetch_failed = true;
  return nullptr;
}

GoogleVerifier::GoogleVerifier(const GoogleSettings& settings, const std::string& ca_file)
    : rules_{settings.issuers, settings.client_ids, std::chrono::seconds(60)},
      jwks_(parse_provider_url(settings.jwks_url, "EARWISE_SYNC_GOOGLE_JWKS_URL"), ca_file) {}

VerifyResult GoogleVerifier::verify(const std::string& id_token) {
  bool fetch_failed = false;
  auto result = verify_id_token(
      id_token, [&](const std::string& kid) { return jwks_.find(kid, fetch_failed); }, rules_,
      std::chrono::system_clock::now());
  VerifyResult out;
  if (!result.ok()) {
    out.status = fetch_failed ? VerifyStatus::Unavailable : VerifyStatus::Refused;
    out.reason = std::string("Google token refused: ") + std::string(describe(result.error));
    return out;
  }
  out.status = VerifyStatus::Ok;
  out.identity = {"google", result.claims.subject, result.claims.name, result.claims.picture};
  return out;
}

FacebookVerifier::FacebookVerifier(const FacebookSettings& settings, const std::string& ca_file)
    : settings_(settings),
      debug_url_(parse_provider_url(settings.debug_token_url, "EARWISE_SYNC_FACEBOOK_DEBUG_TOKEN_URL")),
      profile_url_(parse_provider_url(settings.profile_url, "EARWISE_SYNC_FACEBOOK_PROFILE_URL")),
      ca_file_(ca_file) {}

VerifyResult FacebookVerifier::verify(const std::string& access_token) {
  VerifyResult out;
  if (access_token.empty() || access_token.size() > 4096) {
    out.reason = "Facebook token refused: malformed";
    return out;
  }
  // The token check authenticates us with the app access token "id|secret".
  const auto check = http_get(debug_url_,
                              "input_token=" + url_encode(access_token) + "&access_token=" +
                                  url_encode(settings_.app_id + "|" + settings_.app_secret),
                              ca_file_);
  if (!check.reached || check.status >= 500) {
    out.status = VerifyStatus::Unavailable;
    out.reason = "Facebook token check unreachable (status " + std::to_string(check.status) + ")";
    return out;
  }
  const json doc = json::parse(check.body, nullptr, false);
  const json* data = doc.is_object() && doc.contains("data") && doc["data"].is_object() ? &doc["data"] : nullptr;
  if (check.status != 200 || data == nullptr) {
    out.reason = "Facebook token refused by the token check (status " + std::to_string(check.status) + ")";
    return out;
  }
  auto text = [&](const char* name) {
    auto it = data->find(name);
    if (it == data->end()) return std::string();
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    return std::string();
  };
  const auto valid = data->find("is_valid");
  if (valid == data->end() || !valid->is_boolean() || !valid->get<bool>()) {
    out.reason = "Facebook token refused: not valid";
    return out;
  }
  if (text("app_id") != settings_.app_id) {
    out.reason = "Facebook token refused: issued to another app";
    return out;
  }
  const auto expires = data->find("expires_at");
  if (expires != data->end() && expires->is_number()) {
    const auto at = expires->get<double>();
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // 0 marks a token without an end date.
    if (at != 0 && at <= now) {
      out.reason = "Facebook token refused: expired";
      return out;
    }
  }
  const std::string user_id = text("user_id");
  if (user_id.empty()) {
    out.reason = "Facebook token refused: no user";
    return out;
  }

  const auto profile = http_get(profile_url_,
                                "fields=id,name,picture&access_token=" + url_encode(access_token), ca_file_);
  if (!profile.reached || profile.status >= 500) {
    out.status = VerifyStatus::Unavailable;
    out.reason = "Facebook profile unreachable (status " + std::to_string(profile.status) + ")";
    return out;
  }
  const json me = json::parse(profile.body, nullptr, false);
  if (profile.status != 200 || !me.is_object()) {
    out.reason = "Facebook profile refused (status " + std::to_string(profile.status) + ")";
    return out;
  }
  const auto me_id = me.find("id");
  if (me_id == me.end() || !me_id->is_string() || me_id->get<std::string>() != user_id) {
    out.reason = "Facebook profile belongs to another user";
    return out;
  }
  out.status = VerifyStatus::Ok;
  out.identity.provider = "facebook";
  out.identity.subject = user_id;
  if (auto name = me.find("name"); name != me.end() && name->is_string()) out.identity.name = *name;
  if (auto pic = me.find("picture"); pic != me.end() && pic->is_object()) {
    if (auto d = pic->find("data"); d != pic->end() && d->is_object()) {
      if (auto url = d->find("url"); url != d->end() && url->is_string()) out.identity.picture = *url;
    }
  }
  return out;
}

}  // namespace earwise::sync
