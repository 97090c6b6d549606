#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace earwise {

// One running app per profile. Two windows on one profile would each save
// their own records over the other's, so the second start must be refused:
// the profile folder holds "earwise.lock", and a running app keeps an
// advisory lock (flock) on it. The system drops the lock when the process
// ends in any way, kill -9 included, so a crash never leaves a profile shut.
class ProfileLock {
 public:
  struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // Takes the lock of `folder`, creating the folder and the file as needed.
  // Nothing when another process holds it (its process id, if it wrote one,
  // goes to `holder`); throws Error when the file cannot be made or locked.
  static std::optional<ProfileLock> Take(const std::filesystem::path& folder, std::string* holder = nullptr);

  ProfileLock(ProfileLock&& other) noexcept;
  ProfileLock& operator=(ProfileLock&& other) noexcept;
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;
  ~ProfileLock();

  const std::filesystem::path& file() const { return file_; }

  static constexpr const char* kFileName = "earwise.lock";

  // What a second app on a held profile says, on every host: "Earwise is
  // already open with " and `where` ("the profile DIR", "this profile in
  // another tab"); each host adds what to do instead.
  static std::string InUseMessage(const std::string& where) { return "Earwise is already open with " + where; }

 private:
  ProfileLock(std::filesystem::path file, int fd) : file_(std::move(file)), fd_(fd) {}
  std::filesystem::path file_;
  int fd_ = -1;
};

}  // namespace earwise
