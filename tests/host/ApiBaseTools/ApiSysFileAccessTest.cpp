/*
 * Checks directory creation and removal in ApiSysFileAccess against real directories in a scratch
 * folder that each test's fixture holds. SetUp fixes the process umask and TearDown restores it,
 * so permission checks do not depend on who runs the tests. Outcomes are read back with
 * std::filesystem and lstat, apart from the code under test. The last test puts a refusing
 * platform in place to show that directory creation is routed through it.
 */
#include <kestrelmodel/host/ApiBaseTools/ApiSysFileAccess.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <kestrelmodel/host/Platform/Platform.h>
#include "support/PlatformWrapper.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

class ApiSysFileAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.made());
    dir = scratch.path();
    // umask returns the mask it replaces, which TearDown needs. Under 022 a directory asked for
    // with 0777 would come out as 0755, so a mode of 0700 must come from makePath itself.
    oldMask = umask(022);
  }
  void TearDown() override { umask(oldMask); }
  ScratchFolder scratch{"kvfileaccess"};
  static ApiSysFileName name(const fs::path& p) { return ApiSysFileName(RWClassicCString(p.string())); }
  static std::string backslashed(const fs::path& p) {
    std::string s = p.string();
    for (char& c : s)
      if (c == '/') c = '\\';
    return s;
  }
  static unsigned mode(const fs::path& p) {
    // Zeroed first, so a failed lstat yields mode 0 instead of stack garbage. lstat reports on a
    // link itself, not on its target.
    struct stat st {};
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  }

  fs::path dir;
  mode_t oldMask = 0;
};

TEST_F(ApiSysFileAccessTest, FileNamesKeepTheirFormAndKnowTheNativeOne) {
  ApiSysFileName n(RWClassicCString("\\tmp\\QXT1.tmp"));
  EXPECT_EQ(n.path(), "\\tmp\\QXT1.tmp");
  EXPECT_EQ(n.nativePath(), "/tmp/QXT1.tmp");
}

TEST_F(ApiSysFileAccessTest, MakePathMakesEveryMissingLevelPrivately) {
  struct Case {
    const char* what;
    std::string path;
    fs::path made;
  } cases[] = {
      {"one level", (dir / "one").string(), dir / "one"},
      {"three levels", (dir / "a" / "b" / "c").string(), dir / "a" / "b" / "c"},
      {"backslashes", backslashed(dir / "w" / "x"), dir / "w" / "x"},
      {"trailing and doubled separators", (dir / "t").string() + "//u//", dir / "t" / "u"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(ApiSysFileAccess::makePath(ApiSysFileName(RWClassicCString(c.path))));
    ASSERT_TRUE(fs::is_directory(c.made));
    // Climbs from the deepest level up to, but not including, dir: for a/b/c it checks c, b, then
    // a. Each made path must lie under dir, or the climb would stick at the root and never end.
    for (fs::path p = c.made; p != dir; p = p.parent_path()) EXPECT_EQ(mode(p), 0700u) << p;
  }
}

TEST_F(ApiSysFileAccessTest, MakePathTakesNothingOverThatIsThere) {
  fs::create_directory(dir / "d");
  std::ofstream(dir / "f") << "x";
  fs::create_directory(dir / "target");
  fs::create_directory_symlink(dir / "target", dir / "link");
  EXPECT_FALSE(ApiSysFileAccess::makePath(name(dir / "d"))) << "an existing directory is not this call's";
  EXPECT_FALSE(ApiSysFileAccess::makePath(name(dir / "f")));
  EXPECT_FALSE(ApiSysFileAccess::makePath(name(dir / "link")));
  // The parent is a regular file, so no directory can be made beneath it.
  EXPECT_FALSE(ApiSysFileAccess::makePath(name(dir / "f" / "under")));
  EXPECT_FALSE(ApiSysFileAccess::makePath(ApiSysFileName(RWClassicCString(""))));
  EXPECT_FALSE(ApiSysFileAccess::makePath(ApiSysFileName(RWClassicCString("/"))));
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_TRUE(fs::is_empty(dir / "target"));
}

TEST_F(ApiSysFileAccessTest, RemoveDirRemovesATreeButNoLinkTarget) {
  fs::create_directories(dir / "tree" / "sub");
  std::ofstream(dir / "tree" / "sub" / "f") << "x";
  fs::create_directory(dir / "outside");
  std::ofstream(dir / "outside" / "keep") << "keep";
  // A removal that followed this link would delete outside/keep; only the link itself may go.
  fs::create_directory_symlink(dir / "outside", dir / "tree" / "sub" / "out");
  EXPECT_TRUE(ApiSysFileAccess::removeDir(ApiSysFileName(RWClassicCString(backslashed(dir / "tree")))));
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_TRUE(fs::exists(dir / "outside" / "keep"));

  fs::create_directory_symlink(dir / "outside", dir / "link");
  EXPECT_FALSE(ApiSysFileAccess::removeDir(name(dir / "link")));
  EXPECT_TRUE(fs::exists(dir / "outside" / "keep"));
  EXPECT_FALSE(ApiSysFileAccess::removeDir(name(dir / "missing")));
}

// Fails one call of the platform; the file-system tools must go through it.
class FailingMkdir : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  PlatformResult makeDirectory(const std::string& p) override { return PlatformResult::failure(5, "refused: " + p); }
};

TEST_F(ApiSysFileAccessTest, GoesThroughTheCurrentPlatform) {
  FailingMkdir failing(Platform::systemDefault());
  // Declared after failing, so it ends first, while the platform it was given still exists.
  PlatformScope scope(failing);
  EXPECT_FALSE(ApiSysFileAccess::makePath(name(dir / "never")));
  EXPECT_FALSE(fs::exists(dir / "never"));
}

}  // namespace
