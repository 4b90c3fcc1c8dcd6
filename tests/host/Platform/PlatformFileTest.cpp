/*
 * Checks whole-file reading, atomic writing and file locks against the real file system. A write
 * puts its bytes in a temporary file beside the target and renames it into place, so the tests
 * look both at the contents under the target name and at the directory listing, where a leftover
 * would show. Failures and races are brought about by wrapping the system platform in an object
 * that fails or interferes at a chosen step. Tests that depend on permissions or ownership start
 * as root and are skipped otherwise; where an ordinary user is needed, a forked child gives up its
 * privileges.
 */
#include <kestrelmodel/host/Platform/PlatformFile.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/PlatformWrapper.h"
#include "support/ScratchFolder.h"

namespace {

// A fresh directory per test, removed with what is left in it.
class PlatformFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch.made()); }
  std::vector<std::string> entries() const {
    std::vector<std::string> v;
    EXPECT_TRUE(sys.listDirectory(scratch.path(), v));
    // Directories are listed in no particular order; sorting lets the tests compare with a literal
    // list.
    std::sort(v.begin(), v.end());
    return v;
  }
  std::string path(const std::string& name) const { return scratch.file(name); }
  std::string contents(const std::string& p) const {
    std::string out;
    PlatformResult r = platformReadWholeFile(p, out);
    EXPECT_TRUE(r) << r.text;
    return out;
  }
  static unsigned mode(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    // Keeps the permission, set-id and sticky bits and drops the bits for the file type.
    return st.st_mode & 07777;
  }
  // Writes `bytes` as a new file's own writer would: the name of the
  // writer's pattern beside `path`.
  std::string plantTemp(const std::string& base, const std::string& digits, const std::string& bytes) {
    std::string p = path(base + ".tmp." + digits);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  Platform& sys = Platform::systemDefault();
  ScratchFolder scratch{"kvplatformfile"};
};

TEST_F(PlatformFileTest, WritesAndReadsWholeFiles) {
  std::string big(200000, 'a');
  // As 31 is odd, i * 31 modulo 256 goes through all 256 byte values, so null bytes and line ends
  // are among the data.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  // Only the first pass creates the file. The later two replace it, so it grows from 0 to 5 to
  // 200000 bytes under the same name.
  for (const std::string& bytes : {std::string(), std::string("short"), big}) {
    SCOPED_TRACE(bytes.size());
    PlatformResult r = platformWriteFileAtomically(path("f"), bytes);
    ASSERT_TRUE(r) << r.text;
    EXPECT_EQ(contents(path("f")), bytes);
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"f"}) << "no new file is left beside the old one";
}

TEST_F(PlatformFileTest, ReadingWhatIsNoRegularFileFailsAtOnce) {
  // Not empty at the start, so that the check below proves a failed read clears it.
  std::string out = "stale";
  PlatformResult missing = platformReadWholeFile(path("missing"), out);
  EXPECT_EQ(missing.code, Platform::kNotFound);
  EXPECT_NE(missing.text.find(path("missing")), std::string::npos) << missing.text;
  EXPECT_TRUE(out.empty());
  PlatformResult dir = platformReadWholeFile(scratch.path(), out);
  EXPECT_EQ(dir.code, Platform::kNotRegular) << "a directory is refused";
  // A named pipe with no writer would block an ordinary open for ever.
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  PlatformResult fifo = platformReadWholeFile(path("fifo"), out);
  EXPECT_EQ(fifo.code, Platform::kNotRegular);
  EXPECT_NE(fifo.text.find("not a regular file: " + path("fifo")), std::string::npos) << fifo.text;
}

// A failure at any step before the rename keeps the old contents and leaves
// nothing beside them; a failed close or directory flush comes after the
// rename, so the new contents are there, whole.
class AtomicWriteFaultTest : public PlatformFileTest, public ::testing::WithParamInterface<PlatformStep> {};

TEST_P(AtomicWriteFaultTest, OldFileSurvivesAFailedStep) {
  // Written through the real platform, so that there is an old file to keep; only the second write
  // meets the fault.
  ASSERT_TRUE(platformWriteFileAtomically(path("db"), "old contents"));
  PlatformFaulty faulty(sys);
  faulty.failAt(GetParam());
  PlatformResult r = platformWriteFileAtomically(path("db"), std::string(100000, 'n'), {}, faulty);
  EXPECT_FALSE(r);
  // A failed result alone could have another cause. This and the injected text tie it to the
  // chosen step.
  EXPECT_TRUE(faulty.fired());
  EXPECT_NE(r.text.find("injected fault"), std::string::npos) << r.text;
  // The result is a failure in both branches, so the message has to tell the caller which contents
  // are now under the name.
  if (GetParam() == PlatformStep::syncDirectory || GetParam() == PlatformStep::close) {
    EXPECT_EQ(contents(path("db")), std::string(100000, 'n'));
    EXPECT_NE(r.text.find("may not survive a crash"), std::string::npos) << r.text;
  } else {
    EXPECT_EQ(contents(path("db")), "old contents");
    EXPECT_NE(r.text.find("old contents are kept"), std::string::npos) << r.text;
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"db"});
}

// GoogleTest needs the generated names to be unique and free of spaces and punctuation, so
// platformStepName must answer such a name for each step listed here.
INSTANTIATE_TEST_SUITE_P(EachStep, AtomicWriteFaultTest,
                         ::testing::Values(PlatformStep::fileInfo, PlatformStep::createExclusive, PlatformStep::setMode,
                                           PlatformStep::write, PlatformStep::sync, PlatformStep::rename,
                                           PlatformStep::close, PlatformStep::syncDirectory),
                         [](const auto& info) { return std::string(platformStepName(info.param)); });

// Names already taken by someone else are passed over.
class TakenNames : public PlatformWrapper {
 public:
  TakenNames(Platform& target, int taken) : PlatformWrapper(target), taken_(taken) {}
  PlatformResult createExclusive(const std::string& p, uint32_t mode, Handle& h) override {
    tried.push_back(p);
    // With taken 3, the first three calls see 3, 2 and 1 and answer kExists without touching the
    // disk; the fourth sees 0 and is forwarded, as are later ones.
    if (taken_-- > 0) return PlatformResult::failure(Platform::kExists, "taken");
    return PlatformWrapper::createExclusive(p, mode, h);
  }
  std::vector<std::string> tried;

 private:
  int taken_;
};

TEST_F(PlatformFileTest, TakenNamesArePassedOver) {
  TakenNames ops(sys, 3);
  ASSERT_TRUE(platformWriteFileAtomically(path("db"), "x", {}, ops));
  ASSERT_EQ(ops.tried.size(), 4u);
  for (size_t i = 0; i < ops.tried.size(); ++i) {
    // Skips the directory and its slash, because platformIsTempNameOf compares bare names. Each
    // new try must also use a name not tried before.
    EXPECT_TRUE(platformIsTempNameOf(ops.tried[i].substr(scratch.path().size() + 1), "db")) << ops.tried[i];
    for (size_t j = 0; j < i; ++j) EXPECT_NE(ops.tried[i], ops.tried[j]);
  }
  EXPECT_EQ(contents(path("db")), "x");
}

TEST_F(PlatformFileTest, EndlessCollisionsGiveUp) {
  // Must stay above the number of names the writer is willing to try, or a later try would get
  // through and the write would succeed.
  TakenNames ops(sys, 1000);
  PlatformResult r = platformWriteFileAtomically(path("db"), "x", {}, ops);
  EXPECT_FALSE(r);
  EXPECT_NE(r.text.find("no unique name"), std::string::npos) << r.text;
  EXPECT_TRUE(entries().empty());
}

TEST_F(PlatformFileTest, FaultsCountFromWhenArmed) {
  PlatformFaulty faulty(sys);
  std::string out;
  // Goes through the faulty platform too, so it has already counted calls when the fault is armed
  // below.
  ASSERT_TRUE(platformWriteFileAtomically(path("a"), "a", {}, faulty));
  EXPECT_EQ(faulty.calls(PlatformStep::write), 1);
  // The first read brings the single byte and the second finds the end. The fault thus strikes
  // when all the data has been read, and the output must still come back empty.
  faulty.failAt(PlatformStep::read, 2);  // the read that finds the end
  EXPECT_FALSE(platformReadWholeFile(path("a"), out, faulty));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(faulty.fired());
  // Disarms the fault, so the same object now passes reads through.
  faulty.reset();
  EXPECT_TRUE(platformReadWholeFile(path("a"), out, faulty));
  EXPECT_EQ(out, "a");
}

TEST_F(PlatformFileTest, AReplacementKeepsTheModeOfTheFileItReplaces) {
  // The mode of a new file depends on this mask: 0666 without the bits of 022 is 0644, as expected
  // below. The mask belongs to the whole process, so the old one is put back at the end.
  mode_t old = umask(022);
  // 0664 is the telling case: mask 022 takes the group's write bit from a newly created file, so
  // the bit survives only if the mode is set again after creation.
  for (unsigned m : {0600u, 0640u, 0664u, 0604u}) {
    SCOPED_TRACE(m);
    ASSERT_TRUE(platformWriteFileAtomically(path("db"), "one"));
    ASSERT_EQ(chmod(path("db").c_str(), m), 0);
    ASSERT_TRUE(platformWriteFileAtomically(path("db"), "two"));
    EXPECT_EQ(mode(path("db")), m);
    EXPECT_EQ(contents(path("db")), "two");
  }
  EXPECT_TRUE(platformWriteFileAtomically(path("new"), "x"));
  EXPECT_EQ(mode(path("new")), 0644u) << "a new file has the usual mode of new files";
  umask(old);
}

TEST_F(PlatformFileTest, AReplacementKeepsTheOwnerWherePermitted) {
  if (geteuid() != 0) GTEST_SKIP() << "only a privileged process may give files away";
  ASSERT_TRUE(platformWriteFileAtomically(path("db"), "one"));
  // Root does the replacing, so without a step that carries the owner over the new file would
  // belong to user 0.
  ASSERT_EQ(chown(path("db").c_str(), 65534, 65534), 0);
  ASSERT_TRUE(platformWriteFileAtomically(path("db"), "two"));
  struct stat st {};
  ASSERT_EQ(stat(path("db").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

TEST_F(PlatformFileTest, AReadOnlyFileIsRefusedAndKept) {
  ASSERT_TRUE(platformWriteFileAtomically(path("db"), "kept"));
  ASSERT_EQ(chmod(path("db").c_str(), 0444), 0);
  // A rename asks for write permission on the directory, not on the file, and root may write the
  // file anyway. The refusal therefore has to come from looking at the file's own mode, and this
  // test runs for root as well.
  PlatformResult r = platformWriteFileAtomically(path("db"), "lost");
  EXPECT_EQ(r.code, Platform::kNoAccess);
  EXPECT_NE(r.text.find("read-only"), std::string::npos) << r.text;
  EXPECT_EQ(contents(path("db")), "kept");
  EXPECT_EQ(mode(path("db")), 0444u);
  EXPECT_EQ(entries(), std::vector<std::string>{"db"});
}

TEST_F(PlatformFileTest, AFileThatMustBeNewIsNotReplaced) {
  PlatformWriteOptions create;
  create.mustCreate = true;
  ASSERT_TRUE(platformWriteFileAtomically(path("db"), "first", create));
  PlatformResult r = platformWriteFileAtomically(path("db"), "second", create);
  EXPECT_EQ(r.code, Platform::kExists);
  EXPECT_EQ(contents(path("db")), "first");
  EXPECT_EQ(entries(), std::vector<std::string>{"db"});
}

// Another process makes the file between the check and the rename: the
// rename that may not replace refuses, and the other's file stays.
class MadeMeanwhile : public PlatformWrapper {
 public:
  MadeMeanwhile(Platform& target, std::string path) : PlatformWrapper(target), path_(std::move(path)) {}
  PlatformResult renameNoReplace(const std::string& from, const std::string& to) override {
    // Puts the other's file there at the last moment, when an earlier check for the name has
    // already passed, so only the rename itself can notice it.
    std::ofstream(path_) << "theirs";
    return PlatformWrapper::renameNoReplace(from, to);
  }

 private:
  std::string path_;
};

TEST_F(PlatformFileTest, AFileMadeMeanwhileByAnotherIsKept) {
  MadeMeanwhile other(sys, path("db"));
  PlatformWriteOptions create;
  create.mustCreate = true;
  PlatformResult r = platformWriteFileAtomically(path("db"), "ours", create, other);
  EXPECT_EQ(r.code, Platform::kExists) << r.text;
  EXPECT_EQ(contents(path("db")), "theirs");
  EXPECT_EQ(entries(), std::vector<std::string>{"db"});
}

TEST_F(PlatformFileTest, StaleNewFilesOfGoneWritersAreFoundAndRemoved) {
  ASSERT_TRUE(platformWriteFileAtomically(path("db"), "db"));
  // Sixteen lower-case hex digits and no lock make this one stale. Its text is 11 bytes long, the
  // size expected below.
  std::string stale = plantTemp("db", "0123456789abcdef", "half a save");
  plantTemp("db", "0123", "not of the pattern");
  plantTemp("other", "0123456789abcdef", "another file's");
  // A live writer holds its new file's lock: it is left alone.
  std::string live = plantTemp("db", "fedcba9876543210", "being written");
  Platform::Handle h = Platform::kNoHandle;
  // The lock goes with this handle, so a search that opens the file again finds it taken even
  // within the same process.
  ASSERT_TRUE(sys.openForReading(live, h));
  ASSERT_TRUE(sys.tryLock(h));

  std::vector<PlatformStaleFile> found = platformStaleTempFiles(path("db"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, stale);
  EXPECT_EQ(found[0].size, 11u);
  // The target and the four planted files.
  EXPECT_EQ(entries().size(), 5u) << "finding removes nothing";

  // A write also clears away stale files of its own target. What stays is the target, the name
  // with too few digits, the locked file and the one that belongs to another target.
  ASSERT_TRUE(platformWriteFileAtomically(path("db"), "next"));
  EXPECT_EQ(entries(),
            (std::vector<std::string>{"db", "db.tmp.0123", "db.tmp.fedcba9876543210", "other.tmp.0123456789abcdef"}))
      << "the next writer removed the stale file only";
  (void)sys.close(h);
}

TEST_F(PlatformFileTest, TempNamesOfTheWritersPattern) {
  // The whole name must be the target, ".tmp." and exactly sixteen lower-case hex digits. Each
  // refused name breaks this in one way: upper case, 15 digits, 17 digits, a longer target name,
  // or g as the last digit.
  struct Case {
    const char* name;
    bool ours;
  } cases[] = {{"db.tmp.0123456789abcdef", true},   {"db.tmp.0123456789ABCDEF", false},
               {"db.tmp.0123456789abcde", false},   {"db.tmp.0123456789abcdef0", false},
               {"xdb.tmp.0123456789abcdef", false}, {"db.tmp.0123456789abcdeg", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platformIsTempNameOf(c.name, "db"), c.ours);
  }
}

// Runs `body` in a child process as the unprivileged user "nobody" and
// answers its exit status; the child's checks end it with status 1.
int asNobody(const std::function<int()>& body) {
  // The child must leave through _exit. If it returned, it would run the rest of the test a second
  // time and remove the scratch folder under the parent; a plain exit would run exit handlers and
  // flush copied output buffers.
  pid_t pid = fork();
  if (pid == 0) {
    // The group goes first, because after setuid the process has no right to change it. Status 3
    // marks a failed drop, apart from the codes of the bodies below.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // 99 stands for a child that did not exit by itself, such as one killed by a signal, so a crash
  // cannot pass for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST_F(PlatformFileTest, AFileTheUserMayNotReadIsAPermissionProblem) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to drop privileges";
  ASSERT_TRUE(platformWriteFileAtomically(path("db"), "secret"));
  ASSERT_EQ(chmod(path("db").c_str(), 0600), 0);
  // Lets the other user pass through the directory, so that the refusal comes from the file's own
  // mode 0600 and not from the path to it.
  ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
  std::string p = path("db");
  // The child reports by exit status, since a test failure recorded in its own copy of the memory
  // would not reach the parent.
  EXPECT_EQ(asNobody([p] {
              std::string out;
              PlatformResult r = platformReadWholeFile(p, out, Platform::systemDefault());
              return r.code == Platform::kNoAccess && r.text.find(p) != std::string::npos ? 0 : 1;
            }),
            0);
}

TEST_F(PlatformFileTest, ReplacingWorksInADirectoryTheUserMayWriteButNotList) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to drop privileges";
  ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
  std::string dir = path("drop");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  // The child has to own the directory to change its mode, and needs the owner's bits to create
  // files in it.
  ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
  std::string db = dir + "/db";
  EXPECT_EQ(asNobody([&] {
              Platform& p = Platform::systemDefault();
              if (chmod(dir.c_str(), 0300) != 0) return 10;  // write and enter, not list
              // Each step has its own status, so a failed comparison prints which one went wrong:
              // 11 for the first write, 12 for the lock, 13 for the replacement, 14 for the
              // contents.
              if (!platformWriteFileAtomically(db, "one", {}, p)) return 11;
              Platform::Handle h = Platform::kNoHandle;
              if (!p.lockFile(db + ".lock", h)) return 12;
              // The search for stale files cannot list this directory, and that must not fail the
              // write.
              if (!platformWriteFileAtomically(db, "two", {}, p)) return 13;
              std::string out;
              return platformReadWholeFile(db, out, p) && out == "two" ? 0 : 14;
            }),
            0);
  ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
}

TEST_F(PlatformFileTest, AReadOnlyDirectoryFailsCleanly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to drop privileges";
  ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
  std::string dir = path("ro");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  std::string db = dir + "/db";
  ASSERT_TRUE(platformWriteFileAtomically(db, "kept"));
  // The child owns the file and may write it, but the directory is root's with mode 0755. Neither
  // a temporary file nor a lock file can be made there, so both calls must answer kNoAccess.
  ASSERT_EQ(chown(db.c_str(), 65534, 65534), 0);
  EXPECT_EQ(asNobody([&] {
              Platform& p = Platform::systemDefault();
              PlatformResult w = platformWriteFileAtomically(db, "lost", {}, p);
              Platform::Handle h = Platform::kNoHandle;
              PlatformResult l = p.lockFile(db + ".lock", h);
              std::string out;
              if (!platformReadWholeFile(db, out, p) || out != "kept") return 10;  // it can be read
              return !w && w.code == Platform::kNoAccess && !l && l.code == Platform::kNoAccess ? 0 : 11;
            }),
            0);
  EXPECT_EQ(contents(db), "kept");
  std::vector<std::string> names;
  ASSERT_TRUE(sys.listDirectory(dir, names));
  EXPECT_EQ(names, std::vector<std::string>{"db"}) << "nothing was left in the directory";
}

TEST_F(PlatformFileTest, ALockIsExclusiveAndGoesWithItsHandle) {
  Platform::Handle a = Platform::kNoHandle, b = Platform::kNoHandle;
  ASSERT_TRUE(sys.lockFile(path("db.lock"), a));
  // A lock held elsewhere, even in the same process, is reported at once; a call that waited for
  // it would hang here.
  PlatformResult second = sys.lockFile(path("db.lock"), b);
  EXPECT_EQ(second.code, Platform::kBusy) << second.text;
  // Closing the handle is what releases the lock, so the next attempt gets it.
  ASSERT_TRUE(sys.close(a));
  EXPECT_TRUE(sys.lockFile(path("db.lock"), b));
  (void)sys.close(b);
  EXPECT_EQ(entries(), std::vector<std::string>{"db.lock"}) << "the lock file stays";
}

// The atomic write in steps: buffers written on the new file's thread come
// out in order; a failed one, or an object ended without commit, leaves the
// old file as it was and nothing beside it.
TEST_F(PlatformFileTest, AFileWrittenInStepsIsWholeOrNotThereAtAll) {
  ASSERT_TRUE(platformWriteFileAtomically(path("f"), "old"));
  std::string expected;
  {
    PlatformAtomicFile file;
    ASSERT_TRUE(file.create(path("f")));
    std::string buffer;
    for (int i = 0; i < 40; ++i) {
      // Sizes run from 1000 to 1000 + 39 * 997 = 39883 bytes, and the letter changes with each
      // buffer, so a lost, cut or misplaced buffer shows in the result.
      buffer.assign(static_cast<size_t>(1000 + i * 997), static_cast<char>('a' + i % 26));
      expected += buffer;
      // The filled buffer is moved to the writer, and the one that comes back is free to fill for
      // the next pass.
      buffer = file.writeInBackground(std::move(buffer));
      EXPECT_TRUE(buffer.empty()) << "a spare buffer comes back empty";
    }
    // May be called while earlier buffers are still waiting; its bytes must land after theirs.
    ASSERT_TRUE(file.write("tail"));
    expected += "tail";
    PlatformResult r = file.commit();
    ASSERT_TRUE(r) << r.text;
  }
  EXPECT_EQ(contents(path("f")), expected);

  // Fails the very first write or one in the middle. The target now holds the contents of the
  // block above, which must outlive both.
  for (int failing : {1, 3}) {
    SCOPED_TRACE(failing);
    PlatformFaulty faulty(sys);
    faulty.failAt(PlatformStep::write, failing);
    PlatformAtomicFile file(faulty);
    ASSERT_TRUE(file.create(path("f")));
    for (int i = 0; i < 5; ++i) (void)file.writeInBackground(std::string(5000, 'x'));
    // writeInBackground answers a buffer and not a result, so a failure on the other thread comes
    // to light here.
    PlatformResult r = file.commit();
    EXPECT_FALSE(r);
    EXPECT_NE(r.text.find("injected fault in write"), std::string::npos) << r.text;
    EXPECT_EQ(contents(path("f")), expected);
    EXPECT_EQ(entries(), std::vector<std::string>{"f"});
  }
  {
    // The scope ends without commit, perhaps with the buffer still being written. The destructor
    // has to see that through or stop it, and remove the temporary file, before the checks that
    // follow.
    PlatformAtomicFile file;
    ASSERT_TRUE(file.create(path("f")));
    (void)file.writeInBackground(std::string(5000, 'y'));
    ASSERT_TRUE(file.write("not committed"));
  }
  EXPECT_EQ(contents(path("f")), expected);
  EXPECT_EQ(entries(), std::vector<std::string>{"f"});
}

// The file a write replaced is held only until the new one is in place:
// the process keeps no handle of it.
TEST_F(PlatformFileTest, AReplacedFileIsLetGoOf) {
  // Counts the descriptors of this process that lead into the scratch folder. On Linux each entry
  // of /proc/self/fd is a link to the open file's path, and it still names that path after the
  // file has been replaced, so a handle kept of the old file is found.
  auto deletedHeld = [] {
    int held = 0;
    std::vector<std::string> fds;
    Platform::systemDefault().listDirectory("/proc/self/fd", fds);
    for (const std::string& fd : fds) {
      char target[4096];
      // readlink adds no null, hence the string built from n. It can also fail for a descriptor
      // that was closed since the listing, such as the one the listing used.
      ssize_t n = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
      if (n > 0 && std::string(target, static_cast<size_t>(n)).find("kvplatformfile") != std::string::npos) ++held;
    }
    return held;
  };
  ASSERT_TRUE(platformWriteFileAtomically(path("f"), std::string(100000, 'a')));
  ASSERT_TRUE(platformWriteFileAtomically(path("f"), std::string(100000, 'b')));
  int held = deletedHeld();
  // The old file may be let go of a little after the write returns, so this looks again every 10
  // ms, up to 200 times or about two seconds.
  for (int wait = 0; held && wait < 200; ++wait) {
    usleep(10000);
    held = deletedHeld();
  }
  EXPECT_EQ(held, 0);
  EXPECT_EQ(contents(path("f")), std::string(100000, 'b'));
}

}  // namespace
