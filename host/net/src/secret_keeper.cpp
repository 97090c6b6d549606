#include "host/net/secret_keeper.h"

#ifdef EARWISE_HAVE_LIBSECRET
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#endif

namespace earwise::net {

std::optional<std::string> MemorySecretKeeper::Load(const SecretName& name) {
  MutexLock lock(mutex_);
  auto it = secrets_.find(name);
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}

void MemorySecretKeeper::Store(const SecretName& name, const std::string& secret) {
  MutexLock lock(mutex_);
  secrets_[name] = secret;
}

void MemorySecretKeeper::Forget(const SecretName& name) {
  MutexLock lock(mutex_);
  secrets_.erase(name);
}

#ifdef EARWISE_HAVE_LIBSECRET

namespace {

const SecretSchema* Schema() {
  static const SecretSchema schema = {"org.earwise.SignIn",
                                      SECRET_SCHEMA_NONE,
                                      {{"profile", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// A session without a secret service (no D-Bus session bus, no keyring)
// keeps nothing. Whether one answers is asked on first use, on the worker
// thread that needs it, so the start of the app never waits on D-Bus.
bool ServiceAnswers() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  bool haveBus =
      (bus && *bus) || (runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", error));
  if (!haveBus) return false;
  GError* gerror = nullptr;
  // Only a probe: the reference is given back at once, and the calls below find the service
  // themselves.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &gerror);
  if (gerror) g_error_free(gerror);
  if (!service) return false;
  g_object_unref(service);
  return true;
}

class LibsecretKeeper : public SecretKeeper {
 public:
  // Both attributes, always: a profile never finds another profile's
  // entry, nor one of an earlier version that named no profile.
  std::optional<std::string> Load(const SecretName& name) override {
    if (!Available() || name.profile.empty()) return std::nullopt;
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(Schema(), nullptr, &error, "profile", name.profile.c_str(), "account",
                                                name.account.c_str(), nullptr);
    if (error) g_error_free(error);
    if (!secret) return std::nullopt;
    std::string value(secret);
    secret_password_free(secret);
    return value;
  }
  void Store(const SecretName& name, const std::string& secret) override {
    if (!Available() || name.profile.empty()) return;
    GError* error = nullptr;
    std::string label = "Earwise sign-in (" + name.account + ", profile " + name.profile + ")";
    secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
                               "profile", name.profile.c_str(), "account", name.account.c_str(), nullptr);
    if (error) g_error_free(error);
  }
  void Forget(const SecretName& name) override {
    if (!Available() || name.profile.empty()) return;
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, "profile", name.profile.c_str(), "account",
                               name.account.c_str(), nullptr);
    if (error) g_error_free(error);
  }

 private:
  // The service is asked once per keeper, even when several threads arrive together; the others
  // wait for the answer. A service that starts later isn't noticed by this keeper.
  bool Available() {
    std::call_once(checked_, [this] { available_ = ServiceAnswers(); });
    return available_;
  }
  // Asked once, by whichever worker comes first; the others wait for that
  // answer inside call_once, which also hands them available_ safely.
  std::once_flag checked_;
  bool available_ = false;
};

}  // namespace

std::unique_ptr<SecretKeeper> MakeDesktopSecretKeeper() { return std::make_unique<LibsecretKeeper>(); }

#else

// Without libsecret in the build the same factory still works, so callers need no condition of
// their own.
std::unique_ptr<SecretKeeper> MakeDesktopSecretKeeper() { return std::make_unique<NoSecretKeeper>(); }

#endif

}  // namespace earwise::net
