/*
 * Takes a file's write lock by trying the platform's lock on the lock file until it succeeds,
 * fails for a reason other than busy, or runs out of time. A process-wide list of native paths
 * lets a second lock object in this process be refused without waiting.
 */
#include <kestrelmodel/host/DbActions/DbFileLock.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {
// The paths this process holds locks of; few at a time.
std::vector<std::string>& heldPaths() {
  static std::vector<std::string> paths;
  return paths;
}
constexpr int kPauseMilliseconds = 20;
}  // namespace

DbFileLock::DbFileLock(std::string path) : path_(Platform::nativePath(path)) {}

DbFileLock::~DbFileLock() { release(); }

std::string DbFileLock::lockPathFor(const std::string& path) { return Platform::nativePath(path) + ".lock"; }

bool DbFileLock::heldByThisProcess(const std::string& path) {
  const auto& held = heldPaths();
  return std::find(held.begin(), held.end(), Platform::nativePath(path)) != held.end();
}

PlatformResult DbFileLock::acquire(double waitSeconds) {
  if (held()) return {};
  // Locks of one process on two handles would shut each other out.
  if (heldByThisProcess(path_))
    return PlatformResult::failure(Platform::kBusy, path_ + " is locked already by this process");
  Platform& platform = Platform::current();
  const std::string lockPath = lockPathFor(path_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::max(0.0, waitSeconds));
  for (;;) {
    Platform::Handle h = Platform::kNoHandle;
    PlatformResult r = platform.lockFile(lockPath, h);
    if (r) {
      handle_ = h;
      platform_ = &platform;
      heldPaths().push_back(path_);
      return r;
    }
    // The time is checked after each try, so a wait of 0 still tries once; with 0.05 seconds,
    // tries fall at about 0, 20, 40 and 60 ms.
    if (r.code != Platform::kBusy || std::chrono::steady_clock::now() >= deadline) return r;
    platform.pause(kPauseMilliseconds);
  }
}

void DbFileLock::release() {
  if (!held()) return;
  (void)platform_->close(handle_);
  handle_ = Platform::kNoHandle;
  auto& held = heldPaths();
  // The entry exists because acquire lists `path_` whenever it sets the handle; only one is
  // erased.
  held.erase(std::find(held.begin(), held.end(), path_));
}
