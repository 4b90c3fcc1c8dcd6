/*
 * Checks the platform layer's calls for temporary names, directories, path resolving and deletion
 * on a real scratch folder, and the scope that swaps the current platform. Creating and deleting
 * must not go through a symbolic link, and the tests plant links to prove it. The fixture sets a
 * known umask so that modes can be compared exactly. ScriptedTemp feeds chosen numbers to the
 * creation of unique files, so that name clashes happen on demand.
 */
#include <kestrelmodel/host/Platform/Platform.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>

#include "support/PlatformWrapper.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// A private scratch folder per test, removed afterwards.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.made());
    dir = scratch.path();
    oldMask = umask(022);
  }
  void TearDown() override { umask(oldMask); }
  static void writeFile(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  static std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    // lstat does not follow a link, so a link at the name would show its own mode and not that of
    // its target.
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }

  ScratchFolder scratch{"kvplatform"};
  Platform& sys = Platform::systemDefault();
  fs::path dir;
  mode_t oldMask = 0;
};

// Restores TMPDIR as it was.
class TmpdirGuard {
 public:
  TmpdirGuard() {
    // Copied, because a later setenv may invalidate the pointer. An optional keeps unset apart
    // from set but empty.
    if (const char* v = std::getenv("TMPDIR")) old_ = v;
  }
  ~TmpdirGuard() {
    if (old_) setenv("TMPDIR", old_->c_str(), 1);
    else unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> old_;
};

TEST_F(PlatformTest, TempFolderIsTmpdirElseTmpWithOneTrailingSeparator) {
  // Unset and empty both fall back to /tmp. Several trailing slashes shrink to one, the root is
  // not doubled, and a relative folder is taken as it stands.
  struct Case {
    const char* tmpdir;  // null: unset
    const char* folder;
  } cases[] = {
      {nullptr, "/tmp/"}, {"", "/tmp/"}, {"/var/scratch", "/var/scratch/"}, {"/var/scratch//", "/var/scratch/"},
      {"/", "/"},         {"rel", "rel/"},
  };
  TmpdirGuard guard;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
    if (c.tmpdir) setenv("TMPDIR", c.tmpdir, 1);
    else unsetenv("TMPDIR");
    std::string out;
    ASSERT_TRUE(sys.tempFolder(out));
    EXPECT_EQ(out, c.folder);
  }
}

TEST_F(PlatformTest, NativePathTurnsBackslashesIntoSlashes) {
  EXPECT_EQ(Platform::nativePath("\\tmp\\a/b\\"), "/tmp/a/b/");
  EXPECT_EQ(Platform::nativePath(""), "");
  EXPECT_EQ(Platform::nativePath("plain"), "plain");
}

TEST_F(PlatformTest, UniqueTempFileIsNewPrivateAndNamedFromThePrefix) {
  // A name is the folder, a separator unless the folder ends with one, up to three characters of
  // the prefix, the number in upper-case hex and ".tmp". In the last case the three characters
  // kept take five bytes, since each accented letter is two bytes in UTF-8.
  struct Case {
    const char* prefix;
    std::string dir;
    char separator;
    std::string expectedStart;
  } cases[] = {
      {"QXT", dir.string(), '/', dir.string() + "/QXT"},
      {"ABCDEF", dir.string(), '/', dir.string() + "/ABC"},  // first three characters only
      {"", dir.string() + "/", '/', dir.string() + "/"},      // no second separator
      {"\xC3\xA9t\xC3\xA9s", dir.string(), '\\', dir.string() + "\\\xC3\xA9t\xC3\xA9"},  // characters, not bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    std::string name;
    uint32_t n = sys.createUniqueTempFile(c.dir, c.prefix, c.separator, name);
    ASSERT_NE(n, 0u);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", n);
    EXPECT_EQ(name, c.expectedStart + hex + ".tmp");
    // The name keeps the separator that was asked for, a backslash in the last case, so it must be
    // converted before the file can be looked up.
    fs::path native = Platform::nativePath(name);
    EXPECT_TRUE(fs::is_regular_file(native));
    EXPECT_EQ(fs::file_size(native), 0u);
    EXPECT_EQ(mode(native), 0600u);
  }
}

TEST_F(PlatformTest, UniqueTempFileRefusesWhatWouldLeaveTheDirectory) {
  std::string name = "untouched";
  EXPECT_EQ(sys.createUniqueTempFile("", "QXT", '/', name), 0u) << "an empty directory";
  // Cut to three characters this prefix would be "../", and the number after it would name a file
  // in the parent folder.
  EXPECT_EQ(sys.createUniqueTempFile(dir.string(), "../x", '/', name), 0u);
  EXPECT_EQ(sys.createUniqueTempFile(dir.string(), "a\\b", '/', name), 0u);
  EXPECT_EQ(sys.createUniqueTempFile((dir / "missing").string(), "QXT", '/', name), 0u);
  EXPECT_EQ(name, "untouched");
  EXPECT_TRUE(fs::is_empty(dir));
}

// Hands out scripted numbers and counts the creations it forwards.
class ScriptedTemp : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  uint32_t uniqueNumber() override {
    // Once the script has run out the same number comes back each time, so a taken name stays
    // taken.
    if (numbers.empty()) return fallback;
    uint32_t n = numbers.front();
    numbers.pop_front();
    return n;
  }
  PlatformResult createExclusive(const std::string& path, uint32_t mode, Handle& h) override {
    // Counted before forwarding, so refused attempts are included.
    ++creations;
    return PlatformWrapper::createExclusive(path, mode, h);
  }
  std::deque<uint32_t> numbers;
  uint32_t fallback = 0x5;
  int creations = 0;
};

TEST_F(PlatformTest, TakenNamesAreLeftAloneAndAnotherNumberIsTried) {
  writeFile(dir / "QXT5.tmp", "keep");
  fs::create_directory(dir / "QXT6.tmp");
  fs::create_symlink(dir / "target", dir / "QXT7.tmp");  // dangling: must not be created through
  ScriptedTemp t(sys);
  // The first three numbers meet a file, a directory and a dangling link. 0x8 is the first free
  // one, which makes four creations.
  t.numbers = {0x5, 0x6, 0x7, 0x8};
  std::string name;
  EXPECT_EQ(t.createUniqueTempFile(dir.string(), "QXT", '/', name), 0x8u);
  EXPECT_EQ(name, (dir / "QXT8.tmp").string());
  EXPECT_EQ(t.creations, 4);
  EXPECT_EQ(readFile(dir / "QXT5.tmp"), "keep");
  EXPECT_FALSE(fs::exists(dir / "target")) << "a link at the name was followed";
}

TEST_F(PlatformTest, GivesUpWhenEveryNameIsTakenOrTheSystemRefuses) {
  writeFile(dir / "QXT5.tmp", "");
  // With no scripted numbers each try gets 0x5 and meets QXT5.tmp, until the limit of attempts
  // ends the loop.
  ScriptedTemp taken(sys);
  std::string name = "untouched";
  EXPECT_EQ(taken.createUniqueTempFile(dir.string(), "QXT", '/', name), 0u);
  EXPECT_EQ(taken.creations, Platform::kMaxUniqueAttempts);

  ScriptedTemp refused(sys);
  EXPECT_EQ(refused.createUniqueTempFile((dir / "missing").string(), "QXT", '/', name), 0u);
  EXPECT_EQ(refused.creations, 1) << "a refusal is not a clash: no second try";
  EXPECT_EQ(name, "untouched");
}

TEST_F(PlatformTest, UniqueNumbersAreNonzeroAndVary) {
  uint32_t first = sys.uniqueNumber();
  // A single repeat could be chance, so it is enough that one of the eight differs from the first.
  bool varied = false;
  for (int i = 0; i < 8; ++i) {
    uint32_t n = sys.uniqueNumber();
    // createUniqueTempFile reports failure as 0, so 0 cannot serve as a number.
    EXPECT_NE(n, 0u);
    varied = varied || n != first;
  }
  EXPECT_TRUE(varied);
}

TEST_F(PlatformTest, MakeDirectoryIsPrivateAndExclusive) {
  EXPECT_TRUE(sys.makeDirectory((dir / "d").string()));
  // With mask 022 an ordinary new directory would have 0755; this one must be closed to group and
  // others.
  EXPECT_EQ(mode(dir / "d"), 0700u);
  EXPECT_EQ(sys.makeDirectory((dir / "d").string()).code, Platform::kExists);
  writeFile(dir / "f", "");
  EXPECT_EQ(sys.makeDirectory((dir / "f").string()).code, Platform::kExists);
  // The link leads nowhere, yet its name is taken: the call must fail and must not create the
  // directory it points to.
  fs::create_symlink(dir / "elsewhere", dir / "link");
  EXPECT_EQ(sys.makeDirectory((dir / "link").string()).code, Platform::kExists);
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  PlatformResult noParent = sys.makeDirectory((dir / "no" / "parent").string());
  EXPECT_EQ(noParent.code, Platform::kNotFound);
  EXPECT_NE(noParent.text.find((dir / "no" / "parent").string()), std::string::npos) << noParent.text;
  // Backslashes are separators too.
  EXPECT_TRUE(sys.makeDirectory(dir.string() + "\\e"));
  EXPECT_TRUE(fs::is_directory(dir / "e"));
}

TEST_F(PlatformTest, ResolvedPathsAreAbsoluteWithLinksResolvedAsFarAsThePathExists) {
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  // The scratch folder may itself lie behind a link, so the expected paths start from its resolved
  // form.
  const std::string real = fs::canonical(dir / "real").string();
  // The part that exists is resolved and the missing rest is added unchanged. For link/../link/a/b
  // that means going to real, back up to the scratch folder, to real again, and then adding a/b.
  struct Case {
    std::string path, resolved;
  } cases[] = {
      {(dir / "link").string(), real},
      {(dir / "link" / "missing.kvdb").string(), real + "/missing.kvdb"},
      {(dir / "link" / ".." / "link" / "a" / "b").string(), real + "/a/b"},
      {dir.string() + "\\link\\x", real + "/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string out;
    ASSERT_TRUE(sys.resolvePath(c.path, out));
    EXPECT_EQ(out, c.resolved);
  }
  std::string out;
  // A relative path is taken from the working directory, even when the file does not exist.
  ASSERT_TRUE(sys.resolvePath("relative.kvdb", out));
  EXPECT_EQ(out, (fs::current_path() / "relative.kvdb").string());
}

TEST_F(PlatformTest, DeleteFileDeletesFilesOnly) {
  writeFile(dir / "f", "x");
  fs::create_directory(dir / "d");
  EXPECT_TRUE(sys.deleteFile(dir.string() + "\\f"));
  EXPECT_FALSE(fs::exists(dir / "f"));
  EXPECT_EQ(sys.deleteFile((dir / "f").string()).code, Platform::kNotFound) << "nothing left to delete";
  // The directory is empty, so it is refused for being a directory and not for its contents.
  EXPECT_FALSE(sys.deleteFile((dir / "d").string()));
  EXPECT_TRUE(fs::is_directory(dir / "d"));
}

// A tree with links that lead out of it; removal must take the links, never
// what they point to.
class RemoveTreeTest : public PlatformTest {
 protected:
  void SetUp() override {
    // Makes the scratch folder that all paths below are built on.
    PlatformTest::SetUp();
    outside = dir / "outside";
    fs::create_directories(outside / "sub");
    writeFile(outside / "keep.txt", "keep");
    writeFile(outside / "sub" / "deep.txt", "deep");
    tree = dir / "tree";
    fs::create_directories(tree / "a" / "b" / "c");
    writeFile(tree / "top.txt", "1");
    writeFile(tree / "a" / "b" / "c" / "leaf.txt", "2");
    fs::create_directory(tree / "empty");
    // Two links lead out of the tree, one to a directory and one to a file; a third leads nowhere.
    // The named pipe has no writer, so a removal that opened it for reading could block.
    fs::create_directory_symlink(outside, tree / "a" / "dirlink");
    fs::create_symlink(outside / "keep.txt", tree / "a" / "b" / "filelink");
    fs::create_symlink(dir / "nowhere", tree / "dangling");
    ASSERT_EQ(mkfifo((tree / "fifo").c_str(), 0600), 0);
  }
  void expectOutsideIntact() {
    EXPECT_EQ(readFile(outside / "keep.txt"), "keep");
    EXPECT_EQ(readFile(outside / "sub" / "deep.txt"), "deep");
  }
  fs::path outside, tree;
};

TEST_F(RemoveTreeTest, RemovesEverythingInsideAndNothingALinkPointsTo) {
  EXPECT_TRUE(sys.removeDirectoryTree(tree.string()));
  // symlink_status does not follow links, so a link left at the name would count as still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  expectOutsideIntact();
}

TEST_F(RemoveTreeTest, TakesBackslashesAndATrailingSeparator) {
  std::string p = tree.string();
  for (char& c : p)
    if (c == '/') c = '\\';
  EXPECT_TRUE(sys.removeDirectoryTree(p + "\\"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  expectOutsideIntact();
}

TEST_F(RemoveTreeTest, ALinkGivenAsTheDirectoryIsNotFollowed) {
  fs::path link = dir / "treelink";
  fs::create_directory_symlink(outside, link);
  EXPECT_FALSE(sys.removeDirectoryTree(link.string()));
  // With a slash behind it the system resolves a link to the directory it points to, so the
  // separator has to go before the name is examined.
  EXPECT_FALSE(sys.removeDirectoryTree(link.string() + "/")) << "a trailing separator must not follow the link";
  EXPECT_TRUE(fs::is_symlink(link));
  expectOutsideIntact();
}

TEST_F(RemoveTreeTest, RefusesWhatIsNoDirectoryTheRootAndNothing) {
  EXPECT_FALSE(sys.removeDirectoryTree((tree / "top.txt").string()));
  EXPECT_TRUE(fs::exists(tree / "top.txt"));
  EXPECT_FALSE(sys.removeDirectoryTree((dir / "missing").string()));
  EXPECT_FALSE(sys.removeDirectoryTree(""));
  EXPECT_FALSE(sys.removeDirectoryTree("/"));
  // Two backslashes turn into "//", which is the root once more.
  EXPECT_FALSE(sys.removeDirectoryTree("\\\\"));
}

TEST_F(PlatformTest, AScopeInstallsAReplacementAndPutsTheOldOneBack) {
  ScriptedTemp t(sys);
  EXPECT_EQ(&Platform::current(), &sys);
  {
    PlatformScope scope(t);
    EXPECT_EQ(&Platform::current(), &t);
    {
      // Declared before its scope, so the scope ends first and the current platform does not point
      // to a destroyed object.
      ScriptedTemp inner(t);
      PlatformScope nested(inner);
      EXPECT_EQ(&Platform::current(), &inner);
    }
    EXPECT_EQ(&Platform::current(), &t);
  }
  EXPECT_EQ(&Platform::current(), &sys);
}

}  // namespace
