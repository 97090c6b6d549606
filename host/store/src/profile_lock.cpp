#include "host/store/profile_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace earwise {

namespace {

std::string ReadHolder(int fd) {
  char text[32] = {};
  const ssize_t got = pread(fd, text, sizeof text - 1, 0);
  std::string holder = got > 0 ? std::string(text, static_cast<size_t>(got)) : "";
  while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
  return holder;
}

}  // namespace

std::optional<ProfileLock> ProfileLock::Take(const std::filesystem::path& folder, std::string* holder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw Error("cannot create the profile folder " + folder.string() + ": " + error.message());
  std::filesystem::path file = folder / kFileName;
  // O_NOFOLLOW: the lock file is ours; a link planted in its place is not
  // followed to some other file, which would then be truncated.
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) throw Error("cannot open " + file.string() + ": " + std::strerror(errno));
  int rc = 0;
  do rc = flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int reason = errno;
    if (reason == EWOULDBLOCK) {
      if (holder) *holder = ReadHolder(fd);
      close(fd);
      return std::nullopt;
    }
    close(fd);
    throw Error("cannot lock " + file.string() + ": " + std::strerror(reason));
  }
  // The process id is only for people and for the message of a second
  // start; the lock itself is what counts.
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    // A full disk must not stop the app from starting; the lock still holds.
  }
  return ProfileLock(std::move(file), fd);
}

ProfileLock::ProfileLock(ProfileLock&& other) noexcept
    : file_(std::move(other.file_)), fd_(std::exchange(other.fd_, -1)) {}

ProfileLock& ProfileLock::operator=(ProfileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    file_ = std::move(other.file_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ProfileLock::~ProfileLock() {
  // Closing the last descriptor of the open file drops the lock.
  if (fd_ >= 0) close(fd_);
}

}  // namespace earwise
