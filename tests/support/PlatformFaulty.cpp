/*
 * Lets a test make one chosen platform call fail. failAt turns its request into an absolute call
 * count; each operation then asks faultHere first, which counts the call and either supplies the
 * injected failure or lets the call go on to PlatformWrapper and the real target. Only one fault
 * is armed at a time, and arming another replaces it.
 */
#include "support/PlatformWrapper.h"

const char* platformStepName(PlatformStep step) {
  // Indexed by the enum value, so the order must match PlatformStep: read is the fifth enumerator
  // and names[4] is "read". A surplus name does not compile, but a missing one leaves a null
  // pointer at the end.
  static const char* names[kPlatformStepCount] = {
      "fileInfo",   "mayWrite",      "openForReading", "handleInfo", "read",          "readAt",       "createExclusive",
      "write",      "sync",          "setMode",        "setOwner",   "close",         "rename",       "renameNoReplace",
      "deleteFile", "syncDirectory", "lockFile",       "tryLock",    "listDirectory", "makeDirectory"};
  return names[static_cast<int>(step)];
}

void PlatformFaulty::failAt(PlatformStep step, int nth, int code) {
  armedStep_ = step;
  // Counts from the calls already made: after three reads, failAt(read, 2) stores 5. An nth of
  // zero or less disarms, since 0 means nothing is armed.
  armedAt_ = nth > 0 ? calls_[static_cast<int>(step)] + nth : 0;
  code_ = code;
  fired_ = false;
}

void PlatformFaulty::reset() {
  // Counts and armedAt_ are cleared together because armedAt_ is only meaningful against the
  // running counts.
  for (int& c : calls_) c = 0;
  armedAt_ = 0;
  fired_ = false;
}

bool PlatformFaulty::faultHere(PlatformStep step, PlatformResult& failure) {
  int n = ++calls_[static_cast<int>(step)];
  // The count has already gone up, so calls() includes the failing call. Comparing for equality
  // makes the fault happen once: armed at 5, the sixth call goes through again.
  if (armedAt_ == 0 || step != armedStep_ || n != armedAt_) return false;
  fired_ = true;
  failure = PlatformResult::failure(code_, std::string("injected fault in ") + platformStepName(step));
  return true;
}

// Each operation: the armed failure, else the target's answer.
#define KV_FORWARD(step, call)                                \
  PlatformResult failure;                                     \
  if (faultHere(PlatformStep::step, failure)) return failure; \
  return PlatformWrapper::call

PlatformResult PlatformFaulty::fileInfo(const std::string& path, PlatformFileInfo& out) {
  // The macro's call is qualified with PlatformWrapper::, which bypasses virtual dispatch; a plain
  // call would come back to this override without end.
  KV_FORWARD(fileInfo, fileInfo(path, out));
}
PlatformResult PlatformFaulty::mayWrite(const std::string& path) { KV_FORWARD(mayWrite, mayWrite(path)); }
PlatformResult PlatformFaulty::openForReading(const std::string& path, Handle& h) {
  KV_FORWARD(openForReading, openForReading(path, h));
}
PlatformResult PlatformFaulty::handleInfo(Handle h, PlatformFileInfo& out) {
  KV_FORWARD(handleInfo, handleInfo(h, out));
}
PlatformResult PlatformFaulty::read(Handle h, void* bytes, size_t n, size_t& got) {
  KV_FORWARD(read, read(h, bytes, n, got));
}
PlatformResult PlatformFaulty::readAt(Handle h, uint64_t offset, void* bytes, size_t n, size_t& got) {
  KV_FORWARD(readAt, readAt(h, offset, bytes, n, got));
}
PlatformResult PlatformFaulty::createExclusive(const std::string& path, uint32_t mode, Handle& h) {
  KV_FORWARD(createExclusive, createExclusive(path, mode, h));
}
PlatformResult PlatformFaulty::write(Handle h, const void* bytes, size_t n) {
  PlatformResult failure;
  // Writes 4 of 9 bytes, or none of 1, then reports the injected failure whatever the half write
  // answered. Going through the base keeps the half write out of the count.
  if (faultHere(PlatformStep::write, failure)) {
    (void)PlatformWrapper::write(h, bytes, n / 2);
    return failure;
  }
  return PlatformWrapper::write(h, bytes, n);
}
PlatformResult PlatformFaulty::sync(Handle h) { KV_FORWARD(sync, sync(h)); }
PlatformResult PlatformFaulty::setMode(Handle h, uint32_t mode) { KV_FORWARD(setMode, setMode(h, mode)); }
PlatformResult PlatformFaulty::setOwner(Handle h, uint32_t owner, uint32_t group) {
  KV_FORWARD(setOwner, setOwner(h, owner, group));
}
PlatformResult PlatformFaulty::close(Handle h) {
  PlatformResult failure;
  // The handle is really closed before the failure is returned, so the caller must not use or
  // close it again.
  if (faultHere(PlatformStep::close, failure)) {
    (void)PlatformWrapper::close(h);
    return failure;
  }
  return PlatformWrapper::close(h);
}
PlatformResult PlatformFaulty::rename(const std::string& from, const std::string& to) {
  // An injected failure returns before the target is reached, so both names stay as they were. The
  // same holds for the operations below.
  KV_FORWARD(rename, rename(from, to));
}
PlatformResult PlatformFaulty::renameNoReplace(const std::string& from, const std::string& to) {
  KV_FORWARD(renameNoReplace, renameNoReplace(from, to));
}
PlatformResult PlatformFaulty::deleteFile(const std::string& path) { KV_FORWARD(deleteFile, deleteFile(path)); }
PlatformResult PlatformFaulty::syncDirectory(const std::string& dir) { KV_FORWARD(syncDirectory, syncDirectory(dir)); }
PlatformResult PlatformFaulty::lockFile(const std::string& path, Handle& h) { KV_FORWARD(lockFile, lockFile(path, h)); }
PlatformResult PlatformFaulty::tryLock(Handle h) { KV_FORWARD(tryLock, tryLock(h)); }
PlatformResult PlatformFaulty::listDirectory(const std::string& dir, std::vector<std::string>& names) {
  KV_FORWARD(listDirectory, listDirectory(dir, names));
}
PlatformResult PlatformFaulty::makeDirectory(const std::string& path) {
  KV_FORWARD(makeDirectory, makeDirectory(path));
}

#undef KV_FORWARD
