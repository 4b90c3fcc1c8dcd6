// Database files kept safely: one writer at a time under the file's lock, no
// blind overwrite of a file another process replaced, bad files refused
// before they are read whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <kestrelmodel/Database/KvDatabaseLock.h>
#include <kestrelmodel/Database/KvReadDatabase.h>
#include <kestrelmodel/host/DbActions/DbFileLock.h>
#include <kestrelmodel/host/DbActions/DbReader.h>
#include <kestrelmodel/host/Idx/IdxCrc32c.h>
#include <kestrelmodel/host/Idx/IdxFormat.h>
#include <kestrelmodel/host/Idx/IdxIFile.h>
#include <kestrelmodel/host/Idx/IdxOFile.h>
#include <kestrelmodel/host/Platform/PlatformFile.h>
#include "src/Database/PersistenceFixture.h"
#include "support/PlatformWrapper.h"

namespace {

// A child process running `body`; its exit status, or 99 when it did not
// exit by itself.
int inChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// A child that runs `setUp`, tells the parent through a pipe that it is
// done, and waits to be killed.
class Holder {
 public:
  explicit Holder(const std::function<void()>& setUp) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      setUp();
      char ready = 'r';
      (void)!::write(fds[1], &ready, 1);
      for (;;) pause();
    }
    close(fds[1]);
    char ready = 0;
    ready_ = ::read(fds[0], &ready, 1) == 1;
    close(fds[0]);
  }
  ~Holder() { kill(); }
  bool ready() const { return ready_; }
  // Kills it as kill -9 would and waits for its end.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  bool ready_ = false;
};

class DbFileSafetyTest : public PersistenceFixture {
 protected:
  void TearDown() override {
    Platform::setCurrent(nullptr);
    PersistenceFixture::TearDown();
  }
  // The database of `doc` read afresh from its file; null when the read
  // failed.
  DbDatabase* reread(const ApiDocumentRef& doc) {
    if (DbDatabase* open = mgr().databaseOfDocument(doc)) mgr().closeDatabase(open);
    KvReadDatabase r(doc, nullptr);
    if (!r.read()) return nullptr;
    return mgr().databaseOfDocument(doc);
  }
  // The bytes of a file holding one model object `name`, as another
  // program would write it (generation `generation`).
  static std::string otherFile(const RWClassicWString& name, uint64_t generation) {
    DbDatabaseMgr elsewhere;
    DbDatabase* db = elsewhere.createDatabase();
    addObj(*db, name);
    DbWrite w(*db, db->documentRef(), *db);
    std::string bytes;
    EXPECT_TRUE(w.writeToBytes(bytes, generation));
    return bytes;
  }
  static std::string lastCode() { return apiErr.reports().empty() ? "" : apiErr.reports().back().code; }
  static std::string lastDetail() { return apiErr.reports().empty() ? "" : apiErr.reports().back().detail; }
};

// Another process saves the file while this one holds the database: both
// the other's file and this one's unsaved work survive the refused save.
TEST_F(DbFileSafetyTest, ALongLivedDatabaseWhoseFileWasReplacedRefusesToSaveAndLosesNothing) {
  struct Case {
    const char* how;
    bool inPlace;  // rewritten in the same file rather than replaced by a new one
  } cases[] = {{"replaced by a new file", false}, {"rewritten in place", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    apiErr.clear();
    const std::string name = std::string("db-") + (c.inPlace ? "a" : "b") + ".kvdb";
    ApiDocumentRef doc = document(name);
    DbDatabase* db = open(doc);
    addObj(*db, L"first");
    ASSERT_TRUE(write(*db));
    db = reread(doc);
    ASSERT_NE(db, nullptr);
    addObj(*db, L"mine, not saved yet");
    const std::string mine = dump(*db);

    const std::string theirs = otherFile(L"theirs", 2);
    if (c.inPlace)
      putFile(name, theirs);
    else
      ASSERT_TRUE(platformWriteFileAtomically(path(name), theirs));

    EXPECT_FALSE(write(*db));
    EXPECT_EQ(lastCode(), "DB_FILE_CHANGED_ELSEWHERE");
    EXPECT_NE(lastDetail().find("replaced by another process"), std::string::npos) << lastDetail();
    EXPECT_EQ(fileBytes(name), theirs) << "the other process's save was overwritten";
    EXPECT_EQ(dump(*db), mine) << "the refused save changed the database";

    // Forced, the write goes through; after it, saves go on as usual.
    DbWrite force(*db, db->documentRef(), *db);
    force.setMode(DbWrite::Mode::kOverwrite);
    EXPECT_TRUE(force.execute()) << lastDetail();
    EXPECT_TRUE(write(*db)) << lastDetail();
    DbDatabase* back = reread(doc);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(dump(*back), mine);
  }
}

// Regression: a copy saved to another file made the database take that file
// for its own, so a replaced own file was overwritten at the next save.
TEST_F(DbFileSafetyTest, ACopyWrittenElsewhereKeepsTheOwnFileKnown) {
  ApiDocumentRef doc = document("db.kvdb");
  DbDatabase* db = open(doc);
  addObj(*db, L"mine");
  ASSERT_TRUE(write(*db));
  DbWrite copy(*db, document("copy.kvdb"), *db);
  copy.setMode(DbWrite::Mode::kCreateNew);
  ASSERT_TRUE(copy.execute()) << lastDetail();
  const std::string theirs = otherFile(L"theirs", 5);
  ASSERT_TRUE(platformWriteFileAtomically(path("db.kvdb"), theirs));
  EXPECT_FALSE(write(*db));
  EXPECT_EQ(lastCode(), "DB_FILE_CHANGED_ELSEWHERE");
  EXPECT_EQ(fileBytes("db.kvdb"), theirs);
}

TEST_F(DbFileSafetyTest, EachSaveCountsTheContentGenerationAndOlderFilesStillRead) {
  ApiDocumentRef doc = document("db.kvdb");
  DbDatabase* db = open(doc);
  addObj(*db, L"one", L"d");
  for (uint64_t g = 1; g <= 3; ++g) {
    ASSERT_TRUE(write(*db)) << lastDetail();
    EXPECT_EQ(DbWrite::generationOf(path("db.kvdb")), g);
  }

  // A file of 1.1 (a trailer of 24 bytes, no generation) reads, and its
  // next save is of the current version, generation 1.
  IdxIFile current;
  std::string bytes = fileBytes("db.kvdb");
  ASSERT_TRUE(current.open(bytes));
  std::string body(current.remaining(), '\0');
  ASSERT_TRUE(current.getBytes(body.data(), body.size()));
  IdxOFile v11;
  v11.putBytes(body.data(), body.size());
  std::string old = v11.finish(1, 1, current.entryCount());
  ASSERT_EQ(old.size() + 8, bytes.size());
  putFile("db.kvdb", old);
  db = reread(doc);
  ASSERT_NE(db, nullptr) << lastDetail();
  EXPECT_EQ(dump(*db), "1 t4 \"one\" \"d\"\n");
  EXPECT_EQ(db->databaseVersion(), DbDatabaseVersion(0, 0)) << "the reader hands the version on only when asked";
  EXPECT_EQ(DbWrite::generationOf(path("db.kvdb")), 0u);
  ASSERT_TRUE(write(*db)) << lastDetail();
  EXPECT_EQ(fileBytes("db.kvdb").substr(4, 4), std::string("\x01\x00\x02\x00", 4));
  EXPECT_EQ(DbWrite::generationOf(path("db.kvdb")), 1u);
}

TEST_F(DbFileSafetyTest, ANewFileIsMadeOnlyWhereNothingIs) {
  ApiDocumentRef doc = document("db.kvdb");
  DbDatabase* db = open(doc);
  DbWrite create(*db, db->documentRef(), *db);
  create.setMode(DbWrite::Mode::kCreateNew);
  ASSERT_TRUE(create.execute()) << lastDetail();
  const std::string made = fileBytes("db.kvdb");
  addObj(*db, L"later");
  EXPECT_FALSE(create.execute());
  EXPECT_EQ(lastCode(), "DB_FILE_EXISTS");
  EXPECT_EQ(fileBytes("db.kvdb"), made);
}

TEST_F(DbFileSafetyTest, AReadOnlyFileIsRefusedForWriting) {
  ApiDocumentRef doc = document("db.kvdb");
  DbDatabase* db = open(doc);
  ASSERT_TRUE(write(*db));
  const std::string before = fileBytes("db.kvdb");
  ASSERT_EQ(chmod(path("db.kvdb").c_str(), 0444), 0);
  addObj(*db, L"x");
  EXPECT_FALSE(write(*db));
  EXPECT_EQ(lastCode(), "DB_FILE_NOT_PERMITTED");
  EXPECT_NE(lastDetail().find("read-only"), std::string::npos) << lastDetail();
  EXPECT_EQ(fileBytes("db.kvdb"), before);
}

// What is no database file is refused from its two ends: the whole file is
// never read (no read call at all, only the reads of header and trailer).
TEST_F(DbFileSafetyTest, BadFilesAreRefusedAtOnce) {
  namespace fs = std::filesystem;
  ApiDocumentRef good = document("good.kvdb");
  DbDatabase* db = open(good);
  addObj(*db, L"a");
  ASSERT_TRUE(write(*db));
  const std::string sound = fileBytes("good.kvdb");
  mgr().closeDatabase(db);

  ASSERT_EQ(mkfifo(path("fifo.kvdb").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(path("dir.kvdb").c_str(), 0700), 0);
  putFile("huge.kvdb", "not a database");
  fs::resize_file(path("huge.kvdb"), uint64_t{1} << 40);  // sparse: 1 TiB of nothing
  putFile("big.kvdb", sound.substr(0, 12));
  fs::resize_file(path("big.kvdb"), uint64_t{4} << 30);  // a good header, then 4 GiB of nothing
  putFile("appended.kvdb", sound);
  fs::resize_file(path("appended.kvdb"), sound.size() + (uint64_t{1} << 30));
  putFile("short.kvdb", sound.substr(0, 20));
  // A trailer with a good checksum whose body length claims a terabyte.
  std::string lying = sound;
  auto* t = reinterpret_cast<unsigned char*>(lying.data() + lying.size() - idxformat::kTrailerSize);
  idxformat::putU64(t + 12, uint64_t{1} << 40);
  idxformat::putU32(t + idxformat::kTrailerSize - 4, idxCrc32c(t, idxformat::kTrailerSize - 4));
  putFile("lying.kvdb", lying);

  struct Case {
    const char* file;
    const char* code;
    const char* says;
  } cases[] = {
      {"fifo.kvdb", "DB_FILE_UNREADABLE", "not a regular file"},
      {"dir.kvdb", "DB_FILE_UNREADABLE", "not a regular file"},
      {"huge.kvdb", "DB_FILE_DAMAGED", "byte 0: no object file: the magic number is wrong"},
      {"big.kvdb", "DB_FILE_DAMAGED", "trailer checksum mismatch"},
      {"appended.kvdb", "DB_FILE_DAMAGED", "trailer checksum mismatch"},
      {"short.kvdb", "DB_FILE_DAMAGED", "ends inside the trailer"},
      {"lying.kvdb", "DB_FILE_DAMAGED", "body length 1099511627776 does not fit a file of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    apiErr.clear();
    PlatformFaulty counting(Platform::systemDefault());
    Platform::setCurrent(&counting);
    KvReadDatabase r(document(c.file), nullptr);
    EXPECT_FALSE(r.read());
    Platform::setCurrent(nullptr);
    EXPECT_EQ(lastCode(), c.code);
    EXPECT_NE(lastDetail().find(c.says), std::string::npos) << lastDetail();
    EXPECT_NE(lastDetail().find(path(c.file)), std::string::npos) << "the path is named whole: " << lastDetail();
    EXPECT_EQ(counting.calls(PlatformStep::read), 0) << "the whole file was read";
  }
}

TEST_F(DbFileSafetyTest, AFileTheUserMayNotReadIsAPermissionProblem) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to drop privileges";
  ApiDocumentRef doc = document("db.kvdb");
  DbDatabase* db = open(doc);
  ASSERT_TRUE(write(*db));
  mgr().closeDatabase(db);
  ASSERT_EQ(chmod(path("db.kvdb").c_str(), 0600), 0);
  std::string dir = path("db.kvdb").substr(0, path("db.kvdb").rfind('/'));
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  EXPECT_EQ(
      inChild([&] {
        if (setgid(65534) != 0 || setuid(65534) != 0) return 3;
        apiErr.clear();
        KvReadDatabase r(doc, nullptr);
        if (r.read()) return 4;
        return lastCode() == "DB_FILE_NOT_PERMITTED" && lastDetail().find(path("db.kvdb")) != std::string::npos ? 0 : 5;
      }),
      0);
}

TEST_F(DbFileSafetyTest, TheLockShutsOutOtherProcessesAndDiesWithItsHolder) {
  ApiDocumentRef doc = document("db.kvdb");
  DbDatabase* db = open(doc);
  ASSERT_TRUE(write(*db));
  const std::string before = fileBytes("db.kvdb");
  const std::string file = path("db.kvdb");
  Holder holder([&] {
    static DbFileLock held(file);  // held until the process is killed
    if (!held.acquire(0)) _exit(3);
  });
  ASSERT_TRUE(holder.ready());

  DbFileLock mine(file);
  PlatformResult r = mine.acquire(0.05);
  EXPECT_EQ(r.code, Platform::kBusy) << r.text;
  EXPECT_FALSE(mine.held());

  addObj(*db, L"waits");
  DbWrite w(*db, db->documentRef(), *db);
  w.setLockWaitSeconds(0.05);
  EXPECT_FALSE(w.execute());
  EXPECT_EQ(lastCode(), "DB_FILE_LOCKED");
  EXPECT_EQ(fileBytes("db.kvdb"), before);

  KvDatabaseLock appLock(doc);
  EXPECT_FALSE(appLock.lock(0));
  EXPECT_EQ(lastCode(), "KV_DATABASE_LOCKED");

  holder.kill();  // as kill -9: the lock goes with the process
  EXPECT_TRUE(appLock.lock(0)) << lastDetail();
  EXPECT_TRUE(write(*db)) << "the lock this process holds lets its own write through: " << lastDetail();
  appLock.unlock();
  EXPECT_FALSE(appLock.isLocked());
  EXPECT_TRUE(mine.acquire(0));
}

TEST_F(DbFileSafetyTest, OneProcessHoldsAFilesLockOnceAndAFilelessDocumentHasNone) {
  ApiDocumentRef doc = document("db.kvdb");
  KvDatabaseLock first(doc), second(doc);
  ASSERT_TRUE(first.lock(0));
  EXPECT_FALSE(second.lock(0));
  EXPECT_EQ(lastCode(), "KV_DATABASE_LOCKED");
  EXPECT_TRUE(DbFileLock::heldByThisProcess(path("db.kvdb")));
  first.unlock();
  EXPECT_FALSE(DbFileLock::heldByThisProcess(path("db.kvdb")));
  EXPECT_TRUE(second.lock(0));

  KvDatabaseLock none{ApiDocumentRef()};
  EXPECT_FALSE(none.lock(0));
  EXPECT_EQ(lastCode(), "KV_DATABASE_NOT_LOCKED");
}

// A writer stopped half way through its new file, as a kill -9 would stop
// it while it holds the lock.
class StopsInWrite : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  PlatformResult write(Handle h, const void* bytes, size_t n) override {
    (void)PlatformWrapper::write(h, bytes, n / 2);
    char ready = 'r';
    (void)!::write(signal_, &ready, 1);
    for (;;) ::pause();
  }
  int signal_ = -1;
};

TEST_F(DbFileSafetyTest, AWriterKilledWhileHoldingTheLockLeavesTheOldFileWholeAndTheNextGoesOnAtOnce) {
  ApiDocumentRef doc = document("db.kvdb");
  DbDatabase* db = open(doc);
  for (int i = 0; i < 50; ++i) addObj(*db, L"old");
  ASSERT_TRUE(write(*db));
  const std::string old = dump(*db);
  const std::string before = fileBytes("db.kvdb");

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    static StopsInWrite stops(Platform::systemDefault());
    stops.signal_ = fds[1];
    Platform::setCurrent(&stops);
    addObj(*db, L"never saved");
    (void)write(*db);  // takes the lock and stops inside
    _exit(3);
  }
  close(fds[1]);
  char ready = 0;
  ASSERT_EQ(::read(fds[0], &ready, 1), 1);
  close(fds[0]);
  std::vector<PlatformStaleFile> live = platformStaleTempFiles(path("db.kvdb"));
  EXPECT_TRUE(live.empty()) << "a new file being written was taken for a stale one";
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);

  EXPECT_EQ(fileBytes("db.kvdb"), before);
  std::vector<PlatformStaleFile> stale = platformStaleTempFiles(path("db.kvdb"));
  ASSERT_EQ(stale.size(), 1u) << "the killed writer's half file";
  DbWrite next(*db, db->documentRef(), *db);
  next.setLockWaitSeconds(0);  // one try: the lock must be free at once
  addObj(*db, L"next");
  EXPECT_TRUE(next.execute()) << lastDetail();
  EXPECT_TRUE(platformStaleTempFiles(path("db.kvdb")).empty()) << "the next writer removes the half file";
  DbDatabase* back = reread(doc);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(dump(*back), old + "51 t4 \"next\" \"\"\n");
}

// A file that changes while it is read piece by piece (another program
// writing into it) is read again whole, and is what that read finds: the
// database when the change is gone by then, else one report of the damage.
TEST_F(DbFileSafetyTest, AFileChangedWhileReadIsReadAgainWhole) {
  ApiDocumentRef doc = document("changing.kvdb");
  DbDatabase* made = mgr().createDatabase(doc);
  for (int i = 0; i < 40000; ++i) addObj(*made, L"part " + std::to_wstring(i), L"a description of the part");
  ASSERT_TRUE(write(*made));
  const std::string expected = dump(*made);
  mgr().closeDatabase(made);
  const uint64_t middle = fileBytes("changing.kvdb").size() / 2;

  // From the second read of the file's middle on, a byte there reads
  // changed: in the pieces only, or in the whole read too.
  class Changing : public PlatformWrapper {
   public:
    Changing(uint64_t at, bool whole) : PlatformWrapper(Platform::systemDefault()), at_(at), whole_(whole) {}
    PlatformResult readAt(Handle h, uint64_t offset, void* bytes, size_t n, size_t& got) override {
      PlatformResult r = target().readAt(h, offset, bytes, n, got);
      change(offset, bytes, got);
      return r;
    }
    PlatformResult read(Handle h, void* bytes, size_t n, size_t& got) override {
      PlatformResult r = target().read(h, bytes, n, got);
      if (whole_) change(0, bytes, got);
      return r;
    }

   private:
    void change(uint64_t offset, void* bytes, size_t got) {
      if (offset > at_ || at_ - offset >= got || ++seen_ < 2) return;
      static_cast<char*>(bytes)[at_ - offset] ^= 0x10;
    }
    uint64_t at_;
    bool whole_;
    int seen_ = 0;
  };
  // Read piece by piece, however small the file.
  struct Pieces {
    Pieces() { DbReader::setStreamFrom(0); }
    ~Pieces() { DbReader::setStreamFrom(DbReader::kDefaultStreamFrom); }
  } pieces;
  for (bool stays : {false, true}) {
    SCOPED_TRACE(stays ? "the change stays" : "the change is gone");
    apiErr.clear();
    Changing changing(middle, stays);
    Platform::setCurrent(&changing);
    KvReadDatabase r(doc, nullptr);
    r.setThreads(1);
    const bool read = r.read();
    Platform::setCurrent(nullptr);
    DbDatabase* db = mgr().databaseOfDocument(doc);
    ASSERT_NE(db, nullptr);
    if (!stays) {
      EXPECT_TRUE(read) << lastDetail();
      EXPECT_TRUE(apiErr.reports().empty());
      EXPECT_EQ(dump(*db), expected);
    } else {
      EXPECT_FALSE(read);
      ASSERT_EQ(apiErr.reports().size(), 1u);
      EXPECT_EQ(lastCode(), "DB_FILE_DAMAGED");
      EXPECT_NE(lastDetail().find("checksum mismatch"), std::string::npos) << lastDetail();
      EXPECT_EQ(db->childCount(), 0u);
    }
    mgr().closeDatabase(db);
  }
}

}  // namespace
