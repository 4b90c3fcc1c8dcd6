// The write lock of a document's database file, for applications that change
// the file from several processes: hold it from before reading the file
// until its new contents are written (DbWrite then writes under it), and no
// other process's change in between is lost. The kvmodel command takes the
// same lock for each change. A process killed while holding it holds it no
// longer. One thread at a time.
#ifndef KV_SRC_DATABASE_KVDATABASELOCK_H
#define KV_SRC_DATABASE_KVDATABASELOCK_H

#include <kestrelmodel/Export/KvExport.h>
#include <kestrelmodel/host/Database/DbDocument.h>
#include <kestrelmodel/host/DbActions/DbFileLock.h>

class KV_API KvDatabaseLock {
 public:
  // The lock of `document`'s file; not taken yet.
  explicit KvDatabaseLock(const ApiDocumentRef& document);

  // Takes the lock, waiting up to `waitSeconds` for another process to let
  // it go. False, reported to apiErr, when it stayed taken
  // (KV_DATABASE_LOCKED), the document has no file, or the lock file could
  // not be opened (KV_DATABASE_NOT_LOCKED).
  bool lock(double waitSeconds = DbFileLock::kDefaultWaitSeconds);
  void unlock() { lock_.release(); }
  bool isLocked() const { return lock_.held(); }

 private:
  DbFileLock lock_;
};

#endif
