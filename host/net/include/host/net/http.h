#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_safety.h"

namespace earwise::net {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  // The whole exchange, connecting included, ends within this.
  std::chrono::milliseconds timeout{5000};
  // Answers longer than this are cut off and count as failed.
  size_t maxBytes = 256 * 1024;
};

struct HttpResponse {
  bool transferred = false;  // false: no answer (down, slow, refused, too long)
  long status = 0;
  std::string body;
  std::optional<int> retryAfterSeconds;  // from a Retry-After header in seconds
  std::string error;                     // why there was no answer
};

// Runs one request now, on the calling thread, with libcurl. `cancelled`
// (when given) is polled during the transfer and ends it early.
HttpResponse Perform(const HttpRequest& request, const std::function<bool()>& cancelled = {});

// Requests run one after another on a worker thread of their own, in the
// order given; each completion is called on that worker thread.
class HttpWorker {
 public:
  using Completion = std::function<void(const HttpResponse&)>;
  HttpWorker();
  ~HttpWorker();
  HttpWorker(const HttpWorker&) = delete;
  HttpWorker& operator=(const HttpWorker&) = delete;

  // From any thread, the worker's own included.
  void Submit(HttpRequest request, Completion done) EARWISE_EXCLUDES(mutex_);
  // Runs `work` on the worker thread, after what was submitted before.
  void Run(std::function<void()> work) EARWISE_EXCLUDES(mutex_);
  // Runs `work` on the worker thread once `when` has come (or at shutdown,
  // not at all).
  void RunAt(std::chrono::steady_clock::time_point when, std::function<void()> work) EARWISE_EXCLUDES(mutex_);
  // From any thread, without waiting: a transfer or a decode polls it.
  bool stopping() const { return stop_.load(); }

 private:
  void Loop() EARWISE_EXCLUDES(mutex_);
  Mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_ EARWISE_GUARDED_BY(mutex_);
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timed_ EARWISE_GUARDED_BY(mutex_);
  // Set under mutex_, so that the worker cannot miss it between its look
  // and its wait; an atomic, so that stopping() needs no lock.
  std::atomic<bool> stop_{false};
  // The owner's: started in the constructor, joined in the destructor.
  std::thread thread_;
};

// A form POST to a provider's endpoint that answers JSON, run now.
HttpResponse PostForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                      std::chrono::milliseconds timeout, const std::function<bool()>& cancelled);

// "a=1&b=2" from name/value pairs, each encoded (UrlEncode, host/net/url.h).
std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace earwise::net
