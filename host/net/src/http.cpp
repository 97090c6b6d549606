/*
 * Carries out HTTP requests with libcurl, either blocking in Perform or queued on a worker's own
 * thread. Perform makes a new handle per call and gives the callbacks a Transfer on its stack,
 * through which they fill the response; transfer failures come back in the response's error. The
 * worker keeps ready jobs and timed jobs under one mutex, and its loop moves timed ones into the
 * ready queue as they fall due, running one job at a time.
 */
#include "host/net/http.h"

#include "host/net/url.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

namespace earwise::net {

namespace {

struct Transfer {
  HttpResponse* response;
  size_t maxBytes;
  const std::function<bool()>* cancelled;
  bool tooLong = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // Checked before appending, so the body never exceeds the limit: with maxBytes 65536 and 65000
  // bytes held, a chunk of 536 still fits and one of 537 ends the transfer.
  if (t->response->body.size() + n > t->maxBytes) {
    t->tooLong = true;
    return 0;  // ends the transfer
  }
  t->response->body.append(data, n);
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // libcurl's header data is not null-terminated, and strtol below needs a string that is.
  std::string line(data, n);
  constexpr std::string_view kRetryAfter = "retry-after:";
  if (line.size() > kRetryAfter.size()) {
    std::string head = line.substr(0, kRetryAfter.size());
    for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head == kRetryAfter) {
      // Only the seconds form; a date is rare and is treated as no hint.
      char* end = nullptr;
      long seconds = std::strtol(line.c_str() + kRetryAfter.size(), &end, 10);
      // If strtol reads no digits, end stays at the start and the hint is ignored, as for a date.
      // "120" gives 120, "7200" is cut to 3600, and a negative number is dropped.
      if (end != line.c_str() + kRetryAfter.size() && seconds >= 0)
        t->response->retryAfterSeconds = static_cast<int>(std::min(seconds, 3600L));
    }
  }
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // A nonzero return makes libcurl abort the transfer; an empty function means it cannot be
  // cancelled.
  return (*t->cancelled && (*t->cancelled)()) ? 1 : 0;
}

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

HttpResponse Perform(const HttpRequest& request, const std::function<bool()>& cancelled) {
  // A function-local static is initialized once even when several threads arrive together, so
  // libcurl's global setup is done before the first handle exists.
  static CurlGlobal global;
  HttpResponse response;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    response.error = "no HTTP client";
    return response;
  }
  Transfer transfer{&response, request.maxBytes, &cancelled};
  curl_slist* headers = nullptr;
  for (const auto& h : request.headers) headers = curl_slist_append(headers, h.c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // Only the web's own schemes: an address from a setting or an answer can
  // never make this read a file or speak another protocol.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Transfers run on several threads, where libcurl's use of signals for timeouts would be unsafe.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min<long>(request.timeout.count(), 3000)));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  // Without this libcurl never calls OnProgress, and cancelling would have no effect.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // libcurl keeps this pointer without copying, so request.body must stay unchanged until the
    // transfer ends. The explicit size lets the body contain null bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
  }
  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    response.error = transfer.tooLong ? "answer too long" : curl_easy_strerror(code);
    // Part of an answer may already have arrived; it is dropped so that nobody reads it as a whole
    // one.
    response.body.clear();
    return response;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  // Means only that an answer came: a 404 or 500 gets here too, so callers must look at status as
  // well.
  response.transferred = true;
  return response;
}

HttpWorker::HttpWorker() : thread_([this] { Loop(); }) {}

// Setting stop_ also aborts a Submit transfer in progress, whose completion still runs with the
// failed response. Jobs still queued or timed are discarded without being called. The join means a
// job must not destroy its own worker.
HttpWorker::~HttpWorker() {
  {
    MutexLock lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

// The completion runs on the worker's thread, so a slow one holds up the jobs behind it.
void HttpWorker::Submit(HttpRequest request, Completion done) {
  Run([this, request = std::move(request), done = std::move(done)] {
    HttpResponse response = Perform(request, [this] { return stop_.load(); });
    done(response);
  });
}

void HttpWorker::Run(std::function<void()> work) {
  {
    MutexLock lock(mutex_);
    jobs_.push_back(std::move(work));
  }
  wake_.notify_all();
}

void HttpWorker::RunAt(std::chrono::steady_clock::time_point when, std::function<void()> work) {
  {
    MutexLock lock(mutex_);
    timed_.emplace(when, std::move(work));
  }
  wake_.notify_all();
}

void HttpWorker::Loop() {
  MutexLock lock(mutex_);
  while (!stop_) {
    auto now = std::chrono::steady_clock::now();
    while (!timed_.empty() && timed_.begin()->first <= now) {
      // Due jobs go to the back of the queue, behind work that is already waiting.
      jobs_.push_back(std::move(timed_.begin()->second));
      timed_.erase(timed_.begin());
    }
    if (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      // The lock is released while the job runs, so that a job can queue more work without
      // deadlock and other threads need not wait for a transfer. The loop then starts over to see
      // a stop or newly due jobs.
      lock.Unlock();
      job();
      lock.Lock();
      continue;
    }
    // Until there is work, a job is due sooner than the soonest one known,
    // or the worker stops. Only this thread takes jobs out, so the soonest
    // one is still there when the wait ends.
    if (timed_.empty()) {
      lock.Wait(wake_, [this]() EARWISE_REQUIRES(mutex_) { return stop_ || !jobs_.empty() || !timed_.empty(); });
    } else {
      const auto soonest = timed_.begin()->first;
      lock.WaitUntil(wake_, soonest, [this, soonest]() EARWISE_REQUIRES(mutex_) {
        // With the soonest job due in 10 seconds, a new one due in 5 ends the wait so that it can
        // be shortened; one due in 20 does not.
        return stop_ || !jobs_.empty() || timed_.begin()->first < soonest;
      });
    }
  }
}

HttpResponse PostForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                      std::chrono::milliseconds timeout, const std::function<bool()>& cancelled) {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"};
  request.body = FormBody(fields);
  request.timeout = timeout;
  request.maxBytes = 64 * 1024;
  return Perform(request, cancelled);
}

std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    // Encoding both sides keeps the separators unambiguous: a value "a&b=c" becomes "a%26b%3Dc"
    // and cannot start another field.
    out += UrlEncode(name) + "=" + UrlEncode(value);
  }
  return out;
}

}  // namespace earwise::net
