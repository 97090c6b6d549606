/*
 * Turns a Google ID token, a Google authorization code or a Facebook access token into a verified
 * identity, or into a refusal or an outage. The Google path checks tokens locally against a cached
 * key set, and a code is first exchanged for an ID token that then takes the same path. The
 * Facebook path asks the provider twice, first about the token and then for the profile. Calls
 * block on the network, so the service runs them on helper threads, and those threads share the
 * key cache under its mutex.
 */
#include "providers.hpp"

#include <nlohmann/json.hpp>

#include "http_fetch.hpp"
#include "log.hpp"

namespace earwise::sync {

using nlohmann::json;

namespace {

// Reads the number after "max-age=" (8 characters) and stops at the first non-digit, so "public,
// max-age=19845, must-revalidate" gives 19845. A missing, unreadable or overflowing value leaves
// one hour. The clamp turns 0 into 60 seconds, so a key set is not stale the moment it arrives,
// and caps the lifetime at a day.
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

JwksCache::JwksCache(Url url, std::string ca_file, std::chrono::milliseconds min_refetch,
                     std::chrono::milliseconds fetch_timeout)
    : url_(std::move(url)), ca_file_(std::move(ca_file)), min_refetch_(min_refetch), fetch_timeout_(fetch_timeout) {}

// Runs without the mutex, so it may read only members that stay fixed after construction and must
// hand its result back instead of storing it. An answer without keys counts as a failure, which
// lets find() keep the old set.
JwksCache::Fetched JwksCache::fetch() const {
  Fetched out;
  auto res = http_get(url_, "", ca_file_, fetch_timeout_);
  if (!res.reached || res.status != 200) {
    log_warning("could not fetch the Google signing keys (status " + std::to_string(res.status) + ")");
    return out;
  }
  out.keys = parse_jwks(res.body);
  if (out.keys.empty()) {
    log_warning("the Google key set holds no usable RSA keys");
    return out;
  }
  out.ok = true;
  out.max_age = max_age(res.cache_control);
  return out;
}

// Call with the mutex held. With min_refetch at 10 seconds, an unknown key asked for 4 seconds
// after a good fetch gives false, and after 10 seconds gives true.
bool JwksCache::may_fetch(Time now, bool key_known) const {
  if (fetching_) return false;
  const auto since = now - last_attempt_;
  // While the provider does not answer, ask at most once a second.
  if (!fetched_ || last_failed_) return last_attempt_ == Time{} || since >= std::chrono::seconds(1);
  // Needs no interval of its own: the last fetch succeeded here, and its lifetime was at least 60
  // seconds.
  if (now >= expires_at_) return true;
  // An unknown key ID: the provider may have rotated its keys.
  return !key_known && since >= min_refetch_;
}

KeyLookupResult JwksCache::find(const std::string& kid) {
  std::unique_lock lock(mutex_);
  bool tried = false;  // this call has fetched, or waited for a fetch, already
  // Each pass decides afresh, because the lock was released in between and the key map may have
  // been replaced. The tried flag limits a call to one fetch or one wait, so the loop ends.
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const auto it = keys_.find(kid);
    const bool known = it != keys_.end();
    if (known && fetched_ && now < expires_at_) return {KeyStatus::Found, it->second};
    if (!tried && may_fetch(now, known)) {
      // Set before unlocking, so that may_fetch() turns other threads away while this one is on
      // the network.
      fetching_ = true;
      lock.unlock();
      Fetched fetched = fetch();
      lock.lock();
      fetching_ = false;
      tried = true;
      // Taken when the fetch ends, so a slow answer does not use up the pause before the next
      // attempt.
      last_attempt_ = std::chrono::steady_clock::now();
      last_failed_ = !fetched.ok;
      if (fetched.ok) {
        // Replaces the whole set, so keys the provider has withdrawn disappear. After a failed
        // fetch both the old keys and their expiry stay as they were.
        keys_ = std::move(fetched.keys);
        fetched_ = true;
        expires_at_ = last_attempt_ + fetched.max_age;
      }
      fetch_done_.notify_all();
      continue;
    }
    // Past their lifetime but not replaced (the provider did not answer, or
    // someone else is fetching): still the provider's keys.
    if (known) return {KeyStatus::Found, it->second};
    // Only a caller whose key is missing gets here. It waits one second longer than the fetch
    // timeout, then looks once more.
    if (fetching_ && !tried) {
      tried = true;
      fetch_done_.wait_for(lock, fetch_timeout_ + std::chrono::seconds(1), [&] { return !fetching_; });
      continue;
    }
    // Unknown is a firm answer, given only when the latest fetch succeeded and none is running;
    // otherwise the missing key may just not have arrived.
    if (fetching_ || last_failed_ || !fetched_) return {KeyStatus::Unavailable, nullptr};
    return {KeyStatus::Unknown, nullptr};
  }
}

GoogleVerifier::GoogleVerifier(const GoogleSettings& settings, const std::string& ca_file,
                               std::chrono::milliseconds timeout)
    : settings_(settings),
      token_url_(parse_provider_url(settings.token_url, "EARWISE_SYNC_GOOGLE_TOKEN_URL")),
      ca_file_(ca_file),
      timeout_(timeout),
      rules_{settings.issuers, settings.client_ids, std::chrono::seconds(60), std::chrono::hours(24)},
      jwks_(parse_provider_url(settings.jwks_url, "EARWISE_SYNC_GOOGLE_JWKS_URL"), ca_file, settings.min_refetch,
            timeout) {}

VerifyResult GoogleVerifier::verify(const std::string& id_token, const std::string& nonce) {
  // The lookup callback can return only a key, so its status leaves through this variable. It
  // starts as Found, so a token rejected before the lookup counts as refused, not as an outage.
  KeyStatus key_status = KeyStatus::Found;
  auto result = verify_id_token(
      id_token,
      [&](const std::string& kid) {
        auto found = jwks_.find(kid);
        key_status = found.status;
        return found.key;
      },
      rules_, std::chrono::system_clock::now(), nonce);
  VerifyResult out;
  if (!result.ok()) {
    // A key we could not look up is the provider's outage, not a bad token.
    const bool outage = result.error == JwtError::UnknownKey && key_status == KeyStatus::Unavailable;
    out.status = outage ? VerifyStatus::Unavailable : VerifyStatus::Refused;
    out.reason = outage ? std::string("Google signing keys unavailable")
                        : std::string("Google token refused: ") + std::string(describe(result.error));
    return out;
  }
  out.status = VerifyStatus::Ok;
  out.identity = {"google", result.claims.subject, result.claims.name, result.claims.picture};
  return out;
}

VerifyResult GoogleVerifier::exchange_code(const std::string& code, const std::string& code_verifier,
                                           const std::string& redirect_uri, const std::string& nonce) {
  VerifyResult out;
  // Each value is encoded, so an "&" or "=" inside a code cannot start another form field.
  const auto answer = http_post_form(token_url_,
                                     "grant_type=authorization_code&code=" + url_encode(code) +
                                         "&code_verifier=" + url_encode(code_verifier) +
                                         "&redirect_uri=" + url_encode(redirect_uri) +
                                         "&client_id=" + url_encode(settings_.web_client_id) +
                                         "&client_secret=" + url_encode(settings_.client_secret),
                                     ca_file_, timeout_);
  // Only the status is logged: the answer may quote what we sent.
  if (!answer.reached || answer.status >= 500) {
    out.status = VerifyStatus::Unavailable;
    out.reason = "Google token endpoint unreachable (status " + std::to_string(answer.status) + ")";
    return out;
  }
  if (answer.status != 200) {
    // A code used before, expired, for another verifier or address, or a
    // client the provider does not know.
    out.reason = "Google code refused by the token endpoint (status " + std::to_string(answer.status) + ")";
    return out;
  }
  // With exceptions off, a malformed body becomes a discarded value, which fails the object test
  // below.
  const json doc = json::parse(answer.body, nullptr, false);
  const auto id_token = doc.is_object() ? doc.find("id_token") : doc.end();
  if (!doc.is_object() || id_token == doc.end() || !id_token->is_string() || id_token->get<std::string>().empty()) {
    out.status = VerifyStatus::Unavailable;
    out.reason = "Google token endpoint answered without an ID token";
    return out;
  }
  return verify(id_token->get<std::string>(), nonce);
}

FacebookVerifier::FacebookVerifier(const FacebookSettings& settings, const std::string& ca_file,
                                   std::chrono::milliseconds timeout)
    : settings_(settings),
      debug_url_(parse_provider_url(settings.debug_token_url, "EARWISE_SYNC_FACEBOOK_DEBUG_TOKEN_URL")),
      profile_url_(parse_provider_url(settings.profile_url, "EARWISE_SYNC_FACEBOOK_PROFILE_URL")),
      ca_file_(ca_file),
      timeout_(timeout) {}

// Status stays Refused by default until the last step, so an early return that sets only a reason
// is a refusal.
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
                              ca_file_, timeout_);
  if (!check.reached || check.status >= 500) {
    out.status = VerifyStatus::Unavailable;
    out.reason = "Facebook token check unreachable (status " + std::to_string(check.status) + ")";
    return out;
  }
  const json doc = json::parse(check.body, nullptr, false);
  // Points into doc, which must outlive every use of data below.
  const json* data = doc.is_object() && doc.contains("data") && doc["data"].is_object() ? &doc["data"] : nullptr;
  if (check.status != 200 || data == nullptr) {
    out.reason = "Facebook token refused by the token check (status " + std::to_string(check.status) + ")";
    return out;
  }
  // IDs may arrive as a string or an integer: "123" and 123 both give "123". A missing field or
  // another type gives an empty string.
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
  // A token can be valid and yet issued for a different app; accepting it would let that app's
  // tokens sign users in here.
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
  if (user_id.empty() || has_control_characters(user_id)) {
    out.reason = "Facebook token refused: no user";
    return out;
  }

  const auto profile = http_get(profile_url_,
                                "fields=id,name,picture&access_token=" + url_encode(access_token), ca_file_, timeout_);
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
  // Ties the two answers together: the profile must carry the user ID the token check reported,
  // and as a string, since a number is refused here.
  const auto me_id = me.find("id");
  if (me_id == me.end() || !me_id->is_string() || me_id->get<std::string>() != user_id) {
    out.reason = "Facebook profile belongs to another user";
    return out;
  }
  out.identity.provider = "facebook";
  out.identity.subject = user_id;
  // Name and picture are optional and stay empty when absent or of another type. The picture
  // address sits at picture.data.url.
  if (auto name = me.find("name"); name != me.end() && name->is_string()) out.identity.name = *name;
  if (auto pic = me.find("picture"); pic != me.end() && pic->is_object()) {
    if (auto d = pic->find("data"); d != pic->end() && d->is_object()) {
      if (auto url = d->find("url"); url != d->end() && url->is_string()) out.identity.picture = *url;
    }
  }
  if (has_control_characters(out.identity.name) || has_control_characters(out.identity.picture)) {
    // Clears the fields filled above, so a refused result carries no identity.
    out.identity = {};
    out.reason = "Facebook profile refused: control characters";
    return out;
  }
  out.status = VerifyStatus::Ok;
  return out;
}

}  // namespace earwise::sync
