#include "platform/resources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace earwise {
namespace {

namespace fs = std::filesystem;

// A scratch tree with the folders a build, an install and an unpacked copy
// lay out, each marked as resources by its templates folder.
class LocateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("earwise-locate-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* dir :
         {"usr/bin", "usr/share/earwise/Prefabs", "build/app", "build/resources/Prefabs", "unpacked/resources/Prefabs",
          "unpacked/share/earwise/Prefabs", "bare/bin", "bare/share/earwise"})
      fs::create_directories(root_ / dir);
    const char* env = std::getenv("EARWISE_RESOURCES");
    if (env) saved_ = env;
    unsetenv("EARWISE_RESOURCES");
  }
  void TearDown() override {
    if (!saved_.empty()) setenv("EARWISE_RESOURCES", saved_.c_str(), 1);
    fs::remove_all(root_);
  }
  fs::path root_;
  std::string saved_;
};

TEST_F(LocateTest, FindsTheResourcesOfABuildAnInstallAndACopyRelativeToTheBinary) {
  struct Case {
    const char* binaryDir;
    const char* fallback;
    const char* expected;  // relative to the scratch root, or absolute
  };
  const Case cases[] = {
      {"usr/bin", "", "usr/share/earwise"},
      {"build/app", "", "build/resources"},
      // A folder beside the binary comes first.
      {"unpacked", "", "unpacked/resources"},
      // A share/earwise without templates is no resources folder: the
      // fallback, else the install's folder for the error to name.
      {"bare/bin", "/nowhere", "/nowhere"},
      {"bare/bin", "", "bare/share/earwise"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binaryDir);
    fs::path expected = fs::path(c.expected).is_absolute() ? fs::path(c.expected) : root_ / c.expected;
    EXPECT_EQ(Resources::Locate(root_ / c.binaryDir, c.fallback), expected);
  }
}

TEST_F(LocateTest, TheEnvironmentWins) {
  setenv("EARWISE_RESOURCES", "/somewhere/else", 1);
  EXPECT_EQ(Resources::Locate(root_ / "usr/bin"), fs::path("/somewhere/else"));
  unsetenv("EARWISE_RESOURCES");
}

}  // namespace
}  // namespace earwise

namespace earwise {
namespace {

// A text resource that is there but is no file of text says what it is
// instead of reading without end (a folder reads as endless on some file
// systems, a device as endless anywhere).
TEST(ResourcesText, AFolderAHugeFileOrADeviceIsRefusedNamingTheFile) {
  const fs::path root = fs::temp_directory_path() / ("earwise-text-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "folder.json");
  std::ofstream(root / "small.json") << "{}";
  std::ofstream(root / "huge.json") << std::string(kMaxTextResourceBytes + 1, ' ');
  std::ofstream(root / "limit.json") << std::string(kMaxTextResourceBytes, ' ');
  fs::create_symlink("/dev/zero", root / "zero.json");
  const Resources resources(root);
  EXPECT_EQ(resources.ReadText("small"), "{}");
  EXPECT_EQ(resources.ReadText("limit")->size(), kMaxTextResourceBytes);
  EXPECT_FALSE(resources.ReadText("missing"));
  struct Case {
    const char* name;
    const char* says;
  } cases[] = {{"folder", "folder.json is a folder, not a file"},
               {"huge", "huge.json is larger than 4 MiB"},
               {"zero", "zero.json is larger than 4 MiB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      resources.ReadText(c.name);
      ADD_FAILURE() << "no error";
    } catch (const ResourceError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace earwise
