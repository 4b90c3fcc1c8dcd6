#include <kestrelmodel/host/Platform/PlatformFile.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A fresh directory per test, removed with what is left in it.
class PlatformFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvplatformXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    for (const auto& name : entries()) unlink((dir + "/" + name).c_str());
    rmdir(dir.c_str());
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> v;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") v.push_back(e->d_name);
      closedir(d);
    }
    return v;
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string contents(const std::string& p) const {
    std::string out, error;
    EXPECT_TRUE(platformReadWholeFile(p, out, error)) << error;
    return out;
  }

  std::string dir;
};

TEST_F(PlatformFileTest, WritesAndReadsWholeFiles) {
  std::string big(200000, 'a');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  for (const std::string& bytes : {std::string(), std::string("short"), big}) {
    SCOPED_TRACE(bytes.size());
    std::string error;
    ASSERT_TRUE(platformWriteFileAtomically(path("f"), bytes, error)) << error;
    EXPECT_EQ(contents(path("f")), bytes);
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"f"}) << "no new file is left beside the old one";
}

TEST_F(PlatformFileTest, ReadingWhatIsNoFileFails) {
  std::string out = "stale", error;
  EXPECT_FALSE(platformReadWholeFile(path("missing"), out, error));
  EXPECT_NE(error.find(path("missing")), std::string::npos) << error;
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(platformReadWholeFile(dir, out, error)) << "a directory is refused";
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

// A failure at any step before the rename keeps the old contents and leaves
// nothing beside them; a failed directory flush comes after the rename, so
// the new contents are there, whole.
class AtomicWriteFaultTest : public PlatformFileTest, public ::testing::WithParamInterface<PlatformFileStep> {};

TEST_P(AtomicWriteFaultTest, OldFileSurvivesAFailedStep) {
  std::string error;
  ASSERT_TRUE(platformWriteFileAtomically(path("db"), "old contents", error));
  PlatformFaultyFileOps faulty(PlatformFileOps::system());
  faulty.failAt(GetParam());
  bool ok = platformWriteFileAtomically(path("db"), std::string(100000, 'n'), error, faulty);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(faulty.fired());
  EXPECT_NE(error.find("injected fault"), std::string::npos) << error;
  if (GetParam() == PlatformFileStep::syncDirectory) {
    EXPECT_EQ(contents(path("db")), std::string(100000, 'n'));
    EXPECT_NE(error.find("may not survive a crash"), std::string::npos) << error;
  } else {
    EXPECT_EQ(contents(path("db")), "old contents");
    EXPECT_NE(error.find("old contents are kept"), std::string::npos) << error;
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"db"});
}

INSTANTIATE_TEST_SUITE_P(EachStep, AtomicWriteFaultTest,
                         ::testing::Values(PlatformFileStep::createExclusive, PlatformFileStep::write,
                                           PlatformFileStep::sync, PlatformFileStep::close,
                                           PlatformFileStep::rename, PlatformFileStep::syncDirectory),
                         [](const auto& info) { return std::string(platformFileStepName(info.param)); });

// Names already taken by someone else are passed over.
class TakenNamesOps : public PlatformFaultyFileOps {
 public:
  explicit TakenNamesOps(int taken) : PlatformFaultyFileOps(PlatformFileOps::system()), taken_(taken) {}
  bool createExclusive(const std::string& p, Handle& h, bool& exists, std::string& error) override {
    tried.push_back(p);
    if (taken_-- > 0) { exists = true; error = "taken"; return false; }
    return PlatformFaultyFileOps::createExclusive(p, h, exists, error);
  }
  std::vector<std::string> tried;

 private:
  int taken_;
};

TEST_F(PlatformFileTest, TakenNamesArePassedOver) {
  TakenNamesOps ops(3);
  std::string error;
  ASSERT_TRUE(platformWriteFileAtomically(path("db"), "x", error, ops)) << error;
  ASSERT_EQ(ops.tried.size(), 4u);
  for (size_t i = 0; i < ops.tried.size(); ++i) {
    EXPECT_EQ(ops.tried[i].rfind(path("db") + ".tmp.", 0), 0u) << "beside the file: " << ops.tried[i];
    for (size_t j = 0; j < i; ++j) EXPECT_NE(ops.tried[i], ops.tried[j]);
  }
  EXPECT_EQ(contents(path("db")), "x");
}

TEST_F(PlatformFileTest, EndlessCollisionsGiveUp) {
  TakenNamesOps ops(1000);
  std::string error;
  EXPECT_FALSE(platformWriteFileAtomically(path("db"), "x", error, ops));
  EXPECT_NE(error.find("no unique name"), std::string::npos) << error;
  EXPECT_TRUE(entries().empty());
}

TEST_F(PlatformFileTest, FaultsCountFromWhenArmed) {
  PlatformFaultyFileOps faulty(PlatformFileOps::system());
  std::string error, out;
  ASSERT_TRUE(platformWriteFileAtomically(path("a"), "a", error, faulty));
  EXPECT_EQ(faulty.calls(PlatformFileStep::write), 1);
  faulty.failAt(PlatformFileStep::read, 2);  // the read that finds the end
  EXPECT_FALSE(platformReadWholeFile(path("a"), out, error, faulty));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(faulty.fired());
  faulty.reset();
  EXPECT_TRUE(platformReadWholeFile(path("a"), out, error, faulty));
  EXPECT_EQ(out, "a");
}

}  // namespace
