/*
 * Checks the Windows-style calls for the temp path, temp file names and deletion on a POSIX file
 * system. They take wide strings with either separator and answer 0 on failure. The fixture points
 * TMPDIR at a scratch folder, so the expected temp path is known, and the file name tests can show
 * that a refused call created nothing.
 */
#include <kestrelmodel/host/Platform/PlatformWin.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <kestrelmodel/host/Platform/Platform.h>
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Widens byte by byte, which is right for ASCII only.
std::wstring widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }
std::wstring backslashed(std::wstring s) {
  for (wchar_t& c : s)
    if (c == L'/') c = L'\\';
  return s;
}

// A scratch folder that TMPDIR names for the test; both are put back after.
class PlatformWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("TMPDIR")) oldTmpdir = v;
    ASSERT_TRUE(scratch.made());
    dir = scratch.path();
    setenv("TMPDIR", dir.c_str(), 1);
  }
  void TearDown() override {
    if (oldTmpdir) setenv("TMPDIR", oldTmpdir->c_str(), 1);
    else unsetenv("TMPDIR");
  }
  ScratchFolder scratch{"kvwin"};
  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }

  fs::path dir;
  std::optional<std::string> oldTmpdir;
};

TEST_F(PlatformWinTest, TempPathAnswersLengthOrTheSizeNeeded) {
  std::wstring expected = widen(dir.string()) + L"/";
  wchar_t buffer[kPlatformMaxPath];
  EXPECT_EQ(GetTempPathW(kPlatformMaxPath, buffer), expected.size());
  EXPECT_EQ(std::wstring(buffer), expected);

  // Too small by one (no room for the null): nothing written, size needed back.
  wchar_t small[kPlatformMaxPath];
  small[0] = L'#';
  // Success answers the length without the null, but a buffer that is too small gets the size with
  // it. A path of 20 characters thus fails with a size of 20, asks for 21, and then answers 20.
  auto exact = static_cast<DWORD>(expected.size());
  EXPECT_EQ(GetTempPathW(exact, small), exact + 1);
  EXPECT_EQ(small[0], L'#');
  EXPECT_EQ(GetTempPathW(0, nullptr), exact + 1);
  EXPECT_EQ(GetTempPathW(exact + 1, small), exact);
}

TEST_F(PlatformWinTest, TempPathDecodesUtf8AndRefusesWhatIsNone) {
  setenv("TMPDIR", "/tmp/caf\xC3\xA9", 1);
  wchar_t buffer[kPlatformMaxPath];
  // Ten wide characters: the accented letter is two bytes in TMPDIR but one here, and the trailing
  // separator is added.
  ASSERT_EQ(GetTempPathW(kPlatformMaxPath, buffer), 10u);
  EXPECT_EQ(std::wstring(buffer), L"/tmp/caf\u00E9/");
  // The byte 0xFF does not occur in UTF-8, so there is nothing to decode it to.
  setenv("TMPDIR", "/tmp/\xFF", 1);
  EXPECT_EQ(GetTempPathW(kPlatformMaxPath, buffer), 0u);
}

TEST_F(PlatformWinTest, TempFileNameWithZeroCreatesThePrivateFileItNames) {
  // Windows style in, Windows style out; the file lands where the native path says.
  for (std::wstring d : {backslashed(widen(dir.string())), backslashed(widen(dir.string())) + L"\\",
                         widen(dir.string()) + L"/"}) {
    SCOPED_TRACE(fs::path(d).string());
    wchar_t out[kPlatformMaxPath];
    UINT n = GetTempFileNameW(d.c_str(), L"QXTLONG", 0, out);
    ASSERT_NE(n, 0u);
    wchar_t hex[16];
    std::swprintf(hex, 16, L"%X", n);
    // A separator is added only where the folder ends with none, and it is a backslash whatever
    // the folder uses.
    std::wstring sep = d.back() == L'\\' || d.back() == L'/' ? L"" : L"\\";
    EXPECT_EQ(std::wstring(out), d + sep + L"QXT" + hex + L".tmp");
    fs::path native = Platform::nativePath(fs::path(out).string());
    struct stat st {};
    ASSERT_EQ(stat(native.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << "readable by others";
    EXPECT_NE(DeleteFileW(out), 0);
    EXPECT_FALSE(fs::exists(native));
  }
}

TEST_F(PlatformWinTest, TempFileNameWithANumberOnlyNamesIt) {
  std::wstring d = widen(dir.string());
  wchar_t out[kPlatformMaxPath];
  // A nonzero number goes into the name as it is, here as "1F", and comes back as the answer.
  EXPECT_EQ(GetTempFileNameW(d.c_str(), L"QXT", 0x1F, out), 0x1Fu);
  EXPECT_EQ(std::wstring(out), d + L"\\QXT1F.tmp");
  EXPECT_EQ(entries(), 0u);
}

TEST_F(PlatformWinTest, TempFileNameFailsCleanly) {
  std::wstring d = widen(dir.string());
  wchar_t out[kPlatformMaxPath] = L"untouched";
  EXPECT_EQ(GetTempFileNameW(nullptr, L"QXT", 0, out), 0u);
  EXPECT_EQ(GetTempFileNameW(d.c_str(), nullptr, 0, out), 0u);
  EXPECT_EQ(GetTempFileNameW(d.c_str(), L"QXT", 0, nullptr), 0u);
  EXPECT_EQ(GetTempFileNameW(L"", L"QXT", 0, out), 0u) << "an empty folder would mean the working directory";
  EXPECT_EQ(GetTempFileNameW(d.c_str(), L"a/b", 0, out), 0u);
  // The prefix is checked even when a number is given and no file would be made.
  EXPECT_EQ(GetTempFileNameW(d.c_str(), L"..\\", 7, out), 0u);
  EXPECT_EQ(GetTempFileNameW((d + L"/missing").c_str(), L"QXT", 0, out), 0u);
  EXPECT_EQ(std::wstring(out), L"untouched");
  EXPECT_EQ(entries(), 0u);
}

TEST_F(PlatformWinTest, TempFileNameMustFitTheBufferBeforeAnythingIsMade) {
  // The longest name: folder, separator, three prefix characters, eight
  // digits, ".tmp" and the null must fit kPlatformMaxPath.
  size_t fits = kPlatformMaxPath - (1 + 3 + 8 + 4 + 1);
  size_t base = dir.string().size() + 1;
  ASSERT_LT(base, fits);
  // This path is exactly as long as fits allows, base + (fits - base), and the next is one
  // character longer. base counts the scratch folder and the slash after it.
  fs::path longest = dir / std::string(fits - base, 'd');
  fs::path tooLong = dir / std::string(fits - base + 1, 'e');
  fs::create_directory(longest);
  fs::create_directory(tooLong);
  wchar_t out[kPlatformMaxPath];
  UINT n = GetTempFileNameW(widen(longest.string()).c_str(), L"QXT", 0, out);
  EXPECT_NE(n, 0u);
  EXPECT_LT(std::wstring(out).size(), kPlatformMaxPath);
  EXPECT_EQ(GetTempFileNameW(widen(tooLong.string()).c_str(), L"QXT", 0, out), 0u);
  EXPECT_TRUE(fs::is_empty(tooLong));
}

TEST_F(PlatformWinTest, DeleteFileAnswersZeroWhenNothingIsDeleted) {
  EXPECT_EQ(DeleteFileW(nullptr), 0);
  EXPECT_EQ(DeleteFileW(L""), 0);
  EXPECT_EQ(DeleteFileW(widen((dir / "missing").string()).c_str()), 0);
  fs::create_directory(dir / "d");
  // Deletion takes files only, so even an empty directory answers zero and stays.
  EXPECT_EQ(DeleteFileW(widen((dir / "d").string()).c_str()), 0);
  EXPECT_TRUE(fs::is_directory(dir / "d"));
}

}  // namespace
