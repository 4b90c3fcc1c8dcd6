#include <kestrelmodel/Database/KvRootDatabaseMgr.h>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <kestrelmodel/host/ApiBaseTools/ApiSysFileName.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Platform/Platform.h>
#include "support/PlatformWrapper.h"
#include "support/ScratchFolder.h"

extern char** environ;

namespace fs = std::filesystem;

// Reaches the manager's private members for the tests below.
class KvRootDatabaseMgrTest : public ::testing::Test {
 protected:
  static void normalizeFilePath(RWClassicWString& path) { KvRootDatabaseMgr::normalizeFilePath(path); }
  static bool getDocumentPath(const ApiDocumentRef& doc, RWClassicCString& out) {
    return KvRootDatabaseMgr::getDocumentPath(doc, out);
  }
  static const ApiDocumentRef& dummy(const KvRootDatabaseMgr& m) { return m.dummyExternalRootDocRef_; }
  static KvRootDatabaseMgr& mgr() { return KvRootDatabaseMgr::the(); }

  // The native path a document gives back through file type 6; empty when none.
  static std::string nativePathOf(const ApiDocumentRef& doc) {
    RWClassicCString path;
    if (!getDocumentPath(doc, path)) return {};
    return ApiSysFileName(path).nativePath();
  }
  static ApiDocumentRef pathDocument(const std::string& path) {
    ApiDocumentRef doc;
    doc.setDocument(ApiFullPathDocument(RWClassicCString(path)));
    return doc;
  }
};

namespace {

TEST_F(KvRootDatabaseMgrTest, TheIsOneManager) { EXPECT_EQ(&KvRootDatabaseMgr::the(), &KvRootDatabaseMgr::the()); }

TEST_F(KvRootDatabaseMgrTest, NormalizeFilePath) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"C:/Users/me/Temp/", L"C:\\Users\\me\\Temp"},  // slashes turned, the trailing one dropped
      {L"/tmp/", L"\\tmp"},
      {L"a\\b\\\\", L"a\\b\\"},                          // two trailing backslashes keep one
      {L"a/b\\c", L"a\\b\\c"},
      {L"mixed\\/", L"mixed\\"},
      {L"/", L""},
      {L"", L""},
      {L"plain", L"plain"},
      {L"\\lead", L"\\lead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fs::path(c.in).string());
    RWClassicWString p(c.in);
    normalizeFilePath(p);
    EXPECT_EQ(p, RWClassicWString(c.out));
  }
}

TEST_F(KvRootDatabaseMgrTest, GetDocumentPathOnlyForDocumentsWithAPath) {
  RWClassicCString out("untouched");
  EXPECT_FALSE(getDocumentPath(ApiDocumentRef(), out));
  ApiDocumentRef memory;
  memory.setDocument(DbMemoryDocument());
  EXPECT_FALSE(getDocumentPath(memory, out));
  EXPECT_EQ(out, "untouched");
  EXPECT_TRUE(getDocumentPath(pathDocument("\\tmp\\QXT1.tmp"), out));
  EXPECT_EQ(out, "\\tmp\\QXT1.tmp");
}

// The slot and the external root of the process's manager, emptied around
// each test; databases on path documents in a manager of the test's own.
class KvRootDatabaseMgrSlotTest : public KvRootDatabaseMgrTest {
 protected:
  void SetUp() override { clean(); }
  void TearDown() override { clean(); }
  void clean() {
    mgr().resetLegacyRootDatabaseRef();
    DbDatabaseMgr::the().resetRootDatabase();
    mgr().clearExternalRootDocRef();
    mgr().clearTempDirDestination();
    mgr().clearFinalDestination();
  }
  // The database `doc` opens in `in`.
  static DbDatabase* db(const ApiDocumentRef& doc, DbDatabaseMgr& in) { return in.databaseOfDocument(doc); }

  DbDatabaseMgr local;
  ApiDocumentRef docA = pathDocument("/kv/a.kvdb");
  ApiDocumentRef docB = pathDocument("/kv/b.kvdb");
};

TEST_F(KvRootDatabaseMgrSlotTest, LegacyRootIsOwnedHereAndEndedByTheNextSet) {
  KvRootDatabaseMgr& m = mgr();
  m.resetLegacyRootDatabaseRef();  // an empty slot: nothing happens
  EXPECT_EQ(m.rootDatabaseRef(), nullptr);

  m.setLegacyRootDatabaseRef(docA, local);
  DbDatabaseRef* first = m.rootDatabaseRef();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(local.rootDatabaseRef(), nullptr) << "the database manager is not told";
  ASSERT_TRUE(m.hasRootDatabase());
  EXPECT_EQ(&m.rootDatabase(), db(docA, local));
  EXPECT_EQ(db(docA, local)->referenceCount(), 1);

  m.setLegacyRootDatabaseRef(docB, local);
  EXPECT_EQ(db(docA, local)->referenceCount(), 0) << "the first reference was ended";
  EXPECT_EQ(db(docB, local)->referenceCount(), 1);
  const KvRootDatabaseMgr& constMgr = m;
  EXPECT_EQ(&constMgr.rootDatabase(), db(docB, local));

  m.resetLegacyRootDatabaseRef();
  EXPECT_EQ(m.rootDatabaseRef(), nullptr);
  EXPECT_EQ(db(docB, local)->referenceCount(), 0);
  m.resetLegacyRootDatabaseRef();
  EXPECT_EQ(m.rootDatabaseRef(), nullptr);
}

TEST_F(KvRootDatabaseMgrSlotTest, RootIsHandedToTheDatabaseManager) {
  KvRootDatabaseMgr& m = mgr();
  DbDatabaseMgr& dbMgr = DbDatabaseMgr::the();
  m.setRootDatabaseRef(docA, dbMgr);
  ASSERT_NE(m.rootDatabaseRef(), nullptr);
  EXPECT_EQ(dbMgr.rootDatabaseRef(), m.rootDatabaseRef());
  EXPECT_EQ(&m.rootDatabase(), db(docA, dbMgr));

  m.setRootDatabaseRef(docB, dbMgr);
  EXPECT_EQ(db(docA, dbMgr)->referenceCount(), 0) << "the reset ended the first root";
  EXPECT_EQ(dbMgr.rootDatabaseRef(), m.rootDatabaseRef());

  // The reset ends the reference in the database manager; the slot must not
  // keep pointing at it.
  m.resetRootDatabaseRef();
  EXPECT_EQ(dbMgr.rootDatabaseRef(), nullptr);
  EXPECT_EQ(m.rootDatabaseRef(), nullptr);
  EXPECT_FALSE(m.hasRootDatabase());
  EXPECT_EQ(db(docB, dbMgr)->referenceCount(), 0);
  dbMgr.closeDatabase(db(docA, dbMgr));
  dbMgr.closeDatabase(db(docB, dbMgr));
}

TEST_F(KvRootDatabaseMgrSlotTest, RootSetAlwaysResetsTheProcessRootFirst) {
  // A root the process's database manager got elsewhere, and a set that goes
  // to another manager: the reset still runs on the process's one.
  DbDatabaseMgr& dbMgr = DbDatabaseMgr::the();
  ApiDocumentRef docC = pathDocument("/kv/c.kvdb");
  dbMgr.setRootDatabaseRef(new DbDatabaseRef(docC, dbMgr, nullptr));
  ASSERT_EQ(db(docC, dbMgr)->referenceCount(), 1);

  mgr().setRootDatabaseRef(docA, local);
  EXPECT_EQ(dbMgr.rootDatabaseRef(), nullptr);
  EXPECT_EQ(db(docC, dbMgr)->referenceCount(), 0);
  EXPECT_EQ(local.rootDatabaseRef(), mgr().rootDatabaseRef());
  dbMgr.closeDatabase(db(docC, dbMgr));
}

TEST_F(KvRootDatabaseMgrSlotTest, MixedModesNeitherLeakNorEndTwice) {
  KvRootDatabaseMgr& m = mgr();
  DbDatabaseMgr& dbMgr = DbDatabaseMgr::the();
  // A legacy reference replaced by a root: the legacy one is this manager's to end.
  m.setLegacyRootDatabaseRef(docA, local);
  m.setRootDatabaseRef(docB, dbMgr);
  EXPECT_EQ(db(docA, local)->referenceCount(), 0);
  // A legacy reset on a root: the database manager's reference stays its own.
  DbDatabaseRef* root = m.rootDatabaseRef();
  m.resetLegacyRootDatabaseRef();
  EXPECT_EQ(m.rootDatabaseRef(), nullptr);
  EXPECT_EQ(dbMgr.rootDatabaseRef(), root);
  EXPECT_EQ(root->database(), db(docB, dbMgr));
  // A legacy set on a root: the same.
  m.setRootDatabaseRef(docB, dbMgr);
  m.setLegacyRootDatabaseRef(docA, local);
  EXPECT_EQ(db(docB, dbMgr)->referenceCount(), 1);
  EXPECT_EQ(dbMgr.rootDatabaseRef()->database(), db(docB, dbMgr));
  m.resetLegacyRootDatabaseRef();
  EXPECT_EQ(db(docA, local)->referenceCount(), 0);
  dbMgr.resetRootDatabase();
  dbMgr.closeDatabase(db(docB, dbMgr));
}

TEST_F(KvRootDatabaseMgrSlotTest, CopiesPointToTheSameReferenceButNeverEndIt) {
  KvRootDatabaseMgr& m = mgr();
  m.setLegacyRootDatabaseRef(docA, local);
  m.setExternalRootDocRef(docB);
  m.setTempDirDestination("/kv/tmp");
  m.setFinalDestination("/kv/final");
  {
    KvRootDatabaseMgr copy(m);
    EXPECT_EQ(copy.rootDatabaseRef(), m.rootDatabaseRef());
    EXPECT_EQ(copy.externalRootDocRef(), docB);
    EXPECT_EQ(copy.tempDirDestination(), "/kv/tmp");
    EXPECT_EQ(copy.finalDestination(), "/kv/final");
    copy.resetLegacyRootDatabaseRef();  // not the copy's to end
    EXPECT_EQ(copy.rootDatabaseRef(), nullptr);
  }
  ASSERT_EQ(db(docA, local)->referenceCount(), 1);
  EXPECT_EQ(&m.rootDatabase(), db(docA, local));

  // Assigned over, the manager ends the legacy reference it owned...
  KvRootDatabaseMgr empty(m);
  empty.resetLegacyRootDatabaseRef();
  m = empty;
  EXPECT_EQ(db(docA, local)->referenceCount(), 0);
  EXPECT_EQ(m.rootDatabaseRef(), nullptr);
  // ...but keeps it when assigned a copy of itself.
  m.setLegacyRootDatabaseRef(docB, local);
  KvRootDatabaseMgr same(m);
  m = same;
  EXPECT_EQ(db(docB, local)->referenceCount(), 1);
  m.resetLegacyRootDatabaseRef();
  EXPECT_EQ(db(docB, local)->referenceCount(), 0);
}

TEST_F(KvRootDatabaseMgrSlotTest, NoRootDatabaseIsNoCrash) {
  KvRootDatabaseMgr& m = mgr();
  EXPECT_FALSE(m.hasRootDatabase());
  EXPECT_DEBUG_DEATH(EXPECT_TRUE(m.rootDatabase().children().empty()), "no root database set");
  // A reference that holds no database is no root database either.
  m.setLegacyRootDatabaseRef(ApiDocumentRef(), local);
  EXPECT_NE(m.rootDatabaseRef(), nullptr);
  EXPECT_FALSE(m.hasRootDatabase());
}

TEST_F(KvRootDatabaseMgrSlotTest, DestinationsAreKeptAndChangedInPlace) {
  KvRootDatabaseMgr& m = mgr();
  struct Case {
    const char* what;
    RWClassicCString& (KvRootDatabaseMgr::*get)();
    void (KvRootDatabaseMgr::*set)(const RWClassicCString&);
    void (KvRootDatabaseMgr::*clear)();
  } cases[] = {
      {"temporary directory", &KvRootDatabaseMgr::tempDirDestination, &KvRootDatabaseMgr::setTempDirDestination,
       &KvRootDatabaseMgr::clearTempDirDestination},
      {"final", &KvRootDatabaseMgr::finalDestination, &KvRootDatabaseMgr::setFinalDestination,
       &KvRootDatabaseMgr::clearFinalDestination},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE((m.*c.get)().isNull());
    (m.*c.set)("/kv/out");
    EXPECT_EQ((m.*c.get)(), "/kv/out");
    (m.*c.get)() += "/more";
    EXPECT_EQ((m.*c.get)(), "/kv/out/more") << "a change through the reference is seen";
    (m.*c.clear)();
    EXPECT_TRUE((m.*c.get)().isNull());
  }
  m.setTempDirDestination("/kv/t");
  EXPECT_TRUE(m.finalDestination().isNull()) << "the two are apart";
}

// Tests of the manager's first use and of process exit, run in a new process
// of this program: the parent makes a folder B with B/tmp as the child's
// TMPDIR and B/report for what the child reports, runs the same test in the
// child, and looks at the folder after the child has ended.
class KvRootDatabaseMgrProcessTest : public KvRootDatabaseMgrTest {
 protected:
  void SetUp() override {
    if (inChild()) {
      tmp = std::getenv("TMPDIR");
      report = std::getenv("KV_TEST_REPORT");
      umask(022);
      return;
    }
    scratch.emplace("kvrootmgr");
    ASSERT_TRUE(scratch->made());
    base = scratch->path();
    tmp = base / "tmp";
    report = base / "report";
    fs::create_directory(tmp);
  }
  void TearDown() override { scratch.reset(); }
  std::optional<ScratchFolder> scratch;  // the parent's only

  static bool inChild() { return std::getenv("KV_TEST_IN_CHILD") != nullptr; }
  // Runs this test in a new process with TMPDIR `tmpdir` (default: B/tmp);
  // answers its exit status (-1 when it did not exit normally).
  int runInChild(const fs::path& tmpdir = {}) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::string self = "/proc/self/exe";
    std::vector<std::string> env = {"KV_TEST_IN_CHILD=1", "TMPDIR=" + (tmpdir.empty() ? tmp : tmpdir).string(),
                                    "KV_TEST_REPORT=" + report.string()};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
    std::string brief = "--gtest_brief=1";
    std::vector<char*> envp, argv = {self.data(), filter.data(), brief.data(), nullptr};
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void writeReport(const std::string& text) const { std::ofstream(report) << text; }
  std::string readReport() const {
    std::ifstream in(report);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<fs::path> entries(const fs::path& dir) {
    std::vector<fs::path> v;
    for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path());
    return v;
  }

  fs::path base, tmp, report;
};

TEST_F(KvRootDatabaseMgrProcessTest, FirstUseFromManyThreadsMakesOneManager) {
  if (!inChild()) {
    EXPECT_EQ(runInChild(), 0);
    return;
  }
  constexpr int kThreads = 16;
  std::barrier start(kThreads);
  std::vector<KvRootDatabaseMgr*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = &KvRootDatabaseMgr::the();
    });
  for (auto& t : threads) t.join();
  for (KvRootDatabaseMgr* m : seen) EXPECT_EQ(m, seen[0]);
  EXPECT_EQ(&KvRootDatabaseMgr::the(), seen[0]);
}

TEST_F(KvRootDatabaseMgrProcessTest, DummyIsOnePrivateDirectoryInTheTempFolderRemovedAtExit) {
  if (!inChild()) {
    ASSERT_EQ(runInChild(), 0);
    std::string made = readReport();
    ASSERT_FALSE(made.empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(made))) << "left behind at exit: " << made;
    EXPECT_TRUE(fs::is_empty(tmp));
    return;
  }
  KvRootDatabaseMgr& m = mgr();
  ASSERT_TRUE(dummy(m).isNullDocument());
  m.setDummyExternalRootDocRef();
  ASSERT_FALSE(dummy(m).isNullDocument());
  EXPECT_EQ(dummy(m).docType(), ApiDocument::kDummyRootDocType);
  EXPECT_EQ(m.externalRootDocRef(), dummy(m));
  EXPECT_EQ(m.externalRootDocRef().docType(), ApiDocument::kDummyRootDocType);

  // The path it gives back names the directory, directly inside TMPDIR.
  fs::path made = nativePathOf(dummy(m));
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(fs::canonical(made.parent_path()), fs::canonical(tmp));
  std::string name = made.filename().string();
  EXPECT_EQ(name.rfind("QXT", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", 3), name.size() - 4) << "a hexadecimal number";
  struct stat st {};
  ASSERT_EQ(lstat(made.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_empty(made));
  EXPECT_EQ(entries(tmp), std::vector<fs::path>{made}) << "the reserving file is gone";

  // At most once, and never the external root again.
  ApiDocumentRef first = dummy(m);
  m.setDummyExternalRootDocRef();
  EXPECT_EQ(m.externalRootDocRef(), first);
  m.clearExternalRootDocRef();
  EXPECT_EQ(dummy(m), first) << "clearing the external root leaves the dummy";
  m.setDummyExternalRootDocRef();
  EXPECT_TRUE(m.externalRootDocRef().isNullDocument());
  EXPECT_EQ(dummy(m), first);
  EXPECT_EQ(entries(tmp).size(), 1u);

  // A copy that ends leaves the directory to the manager.
  { KvRootDatabaseMgr copy(m); }
  EXPECT_TRUE(fs::is_directory(made)) << "a copy removed the manager's directory";
  writeReport(made.string());
}

TEST_F(KvRootDatabaseMgrProcessTest, NothingIsRemovedWhenNoDummyWasMade) {
  if (!inChild()) {
    fs::create_directory(tmp / "QXT1.tmp");
    std::ofstream(tmp / "QXT1.tmp" / "work") << "keep";
    ASSERT_EQ(runInChild(), 0);
    EXPECT_TRUE(fs::exists(tmp / "QXT1.tmp" / "work"));
    EXPECT_EQ(entries(tmp).size(), 1u);
    return;
  }
  KvRootDatabaseMgr& m = mgr();
  m.setExternalRootDocRef(pathDocument((tmp / "QXT1.tmp").string()));
  m.setTempDirDestination(RWClassicCString((tmp / "QXT1.tmp").string()));
}

// Fails the directory step once the name is reserved.
class NoDirectories : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  PlatformResult makeDirectory(const std::string& p) override { return PlatformResult::failure(5, "refused: " + p); }
};

TEST_F(KvRootDatabaseMgrProcessTest, AFailedStepChangesNothingAndLeavesNothingBehind) {
  if (!inChild()) {
    ASSERT_EQ(runInChild(), 0);
    EXPECT_TRUE(fs::is_empty(tmp));
    return;
  }
  KvRootDatabaseMgr& m = mgr();
  ApiDocumentRef external = pathDocument("/kv/external.kvdb");
  m.setExternalRootDocRef(external);
  {
    NoDirectories failing(Platform::systemDefault());
    PlatformScope scope(failing);
    m.setDummyExternalRootDocRef();
  }
  EXPECT_TRUE(dummy(m).isNullDocument());
  EXPECT_EQ(m.externalRootDocRef(), external);
  EXPECT_TRUE(fs::is_empty(tmp)) << "the reserving file was left behind";

  // No folder at all, then one too long for the buffer.
  for (const std::string& folder : {(tmp / "missing").string(), "/" + std::string(300, 'x')}) {
    SCOPED_TRACE(folder);
    setenv("TMPDIR", folder.c_str(), 1);
    m.setDummyExternalRootDocRef();
    EXPECT_TRUE(dummy(m).isNullDocument());
    EXPECT_EQ(m.externalRootDocRef(), external);
  }

  // The step failed: a later call may still make the dummy.
  setenv("TMPDIR", tmp.c_str(), 1);
  m.setDummyExternalRootDocRef();
  EXPECT_FALSE(dummy(m).isNullDocument());
  EXPECT_TRUE(fs::is_directory(nativePathOf(dummy(m))));
}

TEST_F(KvRootDatabaseMgrProcessTest, ATempFolderWithANonAsciiNameIsNamedRight) {
  fs::path accented = base / "caf\xC3\xA9";
  if (!inChild()) {
    fs::create_directory(accented);
    ASSERT_EQ(runInChild(accented), 0);
    std::string made = readReport();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(fs::path(made).parent_path(), accented);
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(fs::is_empty(accented));
    return;
  }
  KvRootDatabaseMgr& m = mgr();
  m.setDummyExternalRootDocRef();
  std::string made = nativePathOf(dummy(m));
  ASSERT_FALSE(made.empty());
  EXPECT_TRUE(fs::is_directory(made));
  writeReport(made);
}

}  // namespace
