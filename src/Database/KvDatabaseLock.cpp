/*
 * Wraps a file lock on the document's path and turns each way of failing into a report and a false
 * answer.
 */
#include <kestrelmodel/Database/KvDatabaseLock.h>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>

namespace {
constexpr const char* kSourceFile = "src/Database/KvDatabaseLock.cpp";
}  // namespace

KvDatabaseLock::KvDatabaseLock(const ApiDocumentRef& document) : lock_(dbDocumentFilePath(document)) {}

bool KvDatabaseLock::lock(double waitSeconds) {
  if (lock_.path().empty()) {
    apiReport("KV_DATABASE_NOT_LOCKED", kSourceFile, "KvDatabaseLock::lock", __LINE__, "the document has no file");
    return false;
  }
  PlatformResult r = lock_.acquire(waitSeconds);
  if (r) return true;
  // Only kBusy means that another holder has the lock, and it gets its own code; other failures
  // pass on the platform's text.
  bool busy = r.code == Platform::kBusy;
  apiReport(busy ? "KV_DATABASE_LOCKED" : "KV_DATABASE_NOT_LOCKED", kSourceFile, "KvDatabaseLock::lock", __LINE__,
            busy ? lock_.path() + " is being changed by another process" : r.text);
  return false;
}
