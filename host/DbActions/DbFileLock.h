// DbFileLock: the write lock of a database file, for the short time a
// change reads the file, changes it and puts the new file in place. Two
// processes that both take it change the file one after the other, so
// neither loses the other's work; readers need no lock (a writer replaces
// the file whole, atomically).
//
// The lock is the operating system's lock on a lock file beside the
// database (`<file>.lock`), made when missing and never deleted (a file
// that is deleted and made again could be locked twice at once). It dies
// with the handle, so a process killed while holding it leaves no stale
// lock. DbWrite takes it for the time of its own replace when this process
// does not hold it already.
//
// One thread at a time. A process holds a file's lock through one DbFileLock
// at a time; a second one in the same process is refused at once.
#ifndef KV_HOST_DBACTIONS_DBFILELOCK_H
#define KV_HOST_DBACTIONS_DBFILELOCK_H

#include <string>

#include <kestrelmodel/host/KvHostExport.h>
#include <kestrelmodel/host/Platform/Platform.h>

class KVHOST_API DbFileLock {
 public:
  static constexpr double kDefaultWaitSeconds = 10;

  // The lock of the database file at `path` (a native path); not taken yet.
  explicit DbFileLock(std::string path);
  DbFileLock(const DbFileLock&) = delete;
  DbFileLock& operator=(const DbFileLock&) = delete;
  ~DbFileLock();  // releases

  // Takes the lock, trying until `waitSeconds` have passed (0: one try).
  // Platform::kBusy when another process held it all that time; another
  // code when the lock file could not be opened (a directory the user may
  // not write, for one).
  PlatformResult acquire(double waitSeconds = kDefaultWaitSeconds);
  void release();
  bool held() const { return handle_ != Platform::kNoHandle; }
  const std::string& path() const { return path_; }

  // The lock file of the database file at `path`.
  static std::string lockPathFor(const std::string& path);
  // Whether this process holds the lock of `path` through a DbFileLock.
  static bool heldByThisProcess(const std::string& path);

 private:
  std::string path_;
  Platform::Handle handle_ = Platform::kNoHandle;
  Platform* platform_ = nullptr;  // the one the lock was taken through
};

#endif
