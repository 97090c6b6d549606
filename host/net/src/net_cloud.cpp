#include "host/net/net_cloud.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <thread>

#include "host/net/sync_protocol.h"
#include "host/net/url.h"
#include "net_internal.h"

extern char** environ;

namespace earwise::net {

// The length is in raw bytes, not characters: 32 bytes come back as 43 characters, ten groups of
// four and one of three.
std::string RandomToken(size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
    throw std::runtime_error("no random bytes");
  return Base64Url(raw);
}

std::string Sha256(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("no SHA-256");
  // The result is the raw 32 bytes, not hex; zero bytes may occur in it, so the length is passed
  // along.
  return std::string(reinterpret_cast<char*>(digest), size);
}

bool OpenInSystemBrowser(const std::string& url, const std::function<bool()>& cancelled) {
  if (!AcceptableUrl(url)) return false;
  // The URL is one argument of xdg-open, never part of a shell line.
  char program[] = "xdg-open";
  std::string argument = url;
  char* argv[] = {program, argument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline && !(cancelled && cancelled())) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Still running: it has started a browser that it now waits on. Someone
  // reaps it when it ends; nobody waits for that.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

NetCloud::NetCloud(Options options)
    : poster_(std::make_shared<Poster>()), worker_(std::make_unique<HttpWorker>()),
      pictureWorker_(std::make_unique<HttpWorker>()), session_(std::make_shared<SyncSession>()),
      pictureTarget_(std::make_shared<PictureTarget>()), closing_(std::make_shared<std::atomic<bool>>(false)) {
  const CloudSettings& s = options.settings;
  // Addresses the module has not checked yet (a caller that made settings
  // by hand) are checked here, with the parser the requests use.
  CheckCloudSettings(s);
  auto keeper = options.keeper ? options.keeper : std::make_shared<NoSecretKeeper>();
  BrowserOpener open = options.openBrowser;
  if (!open)
    open = [closing = closing_](const std::string& url) {
      return OpenInSystemBrowser(url, [closing] { return closing->load(); });
    };
  // The server learns which device signs in, not which profile: a hash.
  const std::string device = options.profileId.empty() ? "" : Base64Url(Sha256("earwise-device:" + options.profileId));
  auth_ = MakeSyncAuth(s, *worker_, poster_, session_, device);
  database_ = MakeSyncDatabase(s, *worker_, poster_, session_);
  google_ = MakeLoopbackGoogle(s, poster_, keeper, options.profileId, open);
  facebook_ = MakeDeviceFacebook(s, poster_, keeper, options.profileId, open);
  pictureTarget_->mainThread.Assume();
  pictureTarget_->resources = options.resources;
  pictures_ = MakePictureFetcher(s, *pictureWorker_, poster_, pictureTarget_, options.pictureDir);

  cloud_.google = google_.get();
  cloud_.facebook = facebook_.get();
  cloud_.auth = auth_.get();
  cloud_.database = database_.get();
  cloud_.pictures = pictures_.get();
  cloud_.webClientId = s.googleClientId;
  cloud_.databaseUrl = s.serverUrl;
  cloud_.attemptDeadline = std::chrono::duration<double>(s.attemptDeadline).count();
  cloud_.available = s.hasServer() && (s.hasGoogle() || s.hasFacebook());
  if (!s.hasServer()) cloud_.unavailableReason = "No sync server is set up";
  else if (!cloud_.available) cloud_.unavailableReason = "No sign-in provider is set up";
  cloud_.attachMainThread = [poster = poster_](MainThreadQueue* queue) { poster->Attach(queue); };
}

void NetCloud::SetPictureResources(Resources* resources) {
  pictureTarget_->mainThread.Assume();
  pictureTarget_->resources = resources;
}

NetCloud::~NetCloud() {
  closing_->store(true);
  poster_->Attach(nullptr);
  // Threads first: nothing they run may outlive the clients it uses.
  facebook_.reset();
  google_.reset();
  worker_.reset();
  pictureWorker_.reset();
}

}  // namespace earwise::net
