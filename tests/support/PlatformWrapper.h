// Test doubles of the platform layer. PlatformWrapper forwards every
// operation to a target; a test derives from it and overrides the one
// operation it wants to fail or watch. PlatformFaulty fails the nth call of
// a chosen operation. Not installed: they serve the tests alone.
#ifndef KV_TESTS_SUPPORT_PLATFORMWRAPPER_H
#define KV_TESTS_SUPPORT_PLATFORMWRAPPER_H

#include <string>
#include <vector>

#include <kestrelmodel/host/Platform/Platform.h>

class PlatformWrapper : public Platform {
 public:
  // `target` must outlive the wrapper.
  explicit PlatformWrapper(Platform& target) : target_(target) {}
  Platform& target() const { return target_; }

  bool tempFolder(std::string& out) override { return target_.tempFolder(out); }
  uint32_t uniqueNumber() override { return target_.uniqueNumber(); }
  PlatformResult fileInfo(const std::string& path, PlatformFileInfo& out) override {
    return target_.fileInfo(path, out);
  }
  PlatformResult resolvePath(const std::string& path, std::string& out) override {
    return target_.resolvePath(path, out);
  }
  PlatformResult mayWrite(const std::string& path) override { return target_.mayWrite(path); }
  PlatformResult openForReading(const std::string& path, Handle& h) override { return target_.openForReading(path, h); }
  PlatformResult handleInfo(Handle h, PlatformFileInfo& out) override { return target_.handleInfo(h, out); }
  PlatformResult read(Handle h, void* bytes, size_t n, size_t& got) override { return target_.read(h, bytes, n, got); }
  PlatformResult readAt(Handle h, uint64_t offset, void* bytes, size_t n, size_t& got) override {
    return target_.readAt(h, offset, bytes, n, got);
  }
  PlatformResult createExclusive(const std::string& path, uint32_t mode, Handle& h) override {
    return target_.createExclusive(path, mode, h);
  }
  PlatformResult write(Handle h, const void* bytes, size_t n) override { return target_.write(h, bytes, n); }
  PlatformResult sync(Handle h) override { return target_.sync(h); }
  PlatformResult setMode(Handle h, uint32_t mode) override { return target_.setMode(h, mode); }
  PlatformResult setOwner(Handle h, uint32_t owner, uint32_t group) override {
    return target_.setOwner(h, owner, group);
  }
  PlatformResult close(Handle h) override { return target_.close(h); }
  PlatformResult rename(const std::string& from, const std::string& to) override { return target_.rename(from, to); }
  PlatformResult renameNoReplace(const std::string& from, const std::string& to) override {
    return target_.renameNoReplace(from, to);
  }
  PlatformResult deleteFile(const std::string& path) override { return target_.deleteFile(path); }
  PlatformResult syncDirectory(const std::string& dir) override { return target_.syncDirectory(dir); }
  PlatformResult lockFile(const std::string& path, Handle& h) override { return target_.lockFile(path, h); }
  PlatformResult tryLock(Handle h) override { return target_.tryLock(h); }
  void pause(int milliseconds) override { target_.pause(milliseconds); }
  PlatformResult listDirectory(const std::string& dir, std::vector<std::string>& names) override {
    return target_.listDirectory(dir, names);
  }
  PlatformResult makeDirectory(const std::string& path) override { return target_.makeDirectory(path); }
  bool removeDirectoryTree(const std::string& path) override { return target_.removeDirectoryTree(path); }
  bool isTerminal(int fd) override { return target_.isTerminal(fd); }

 private:
  Platform& target_;
};

// The operations PlatformFaulty can fail.
enum class PlatformStep {
  fileInfo,
  mayWrite,
  openForReading,
  handleInfo,
  read,
  readAt,
  createExclusive,
  write,
  sync,
  setMode,
  setOwner,
  close,
  rename,
  renameNoReplace,
  deleteFile,
  syncDirectory,
  lockFile,
  tryLock,
  listDirectory,
  makeDirectory
};
constexpr int kPlatformStepCount = 20;
const char* platformStepName(PlatformStep step);

// Forwards every operation and makes one chosen call fail: the nth call of a
// step, counted from when it was armed, with the error code given (EIO by
// default). A failing write first writes half of its bytes (a disk that
// filled up); a failing close still closes. Counts every call.
class PlatformFaulty : public PlatformWrapper {
 public:
  explicit PlatformFaulty(Platform& target) : PlatformWrapper(target) {}

  // Arms a fault at the `nth` (from 1) call of `step` from now on.
  void failAt(PlatformStep step, int nth = 1, int code = 5);
  // Disarms and zeroes the counts.
  void reset();
  int calls(PlatformStep step) const { return calls_[static_cast<int>(step)]; }
  // Whether the armed fault has happened.
  bool fired() const { return fired_; }

  PlatformResult fileInfo(const std::string& path, PlatformFileInfo& out) override;
  PlatformResult mayWrite(const std::string& path) override;
  PlatformResult openForReading(const std::string& path, Handle& h) override;
  PlatformResult handleInfo(Handle h, PlatformFileInfo& out) override;
  PlatformResult read(Handle h, void* bytes, size_t n, size_t& got) override;
  PlatformResult readAt(Handle h, uint64_t offset, void* bytes, size_t n, size_t& got) override;
  PlatformResult createExclusive(const std::string& path, uint32_t mode, Handle& h) override;
  PlatformResult write(Handle h, const void* bytes, size_t n) override;
  PlatformResult sync(Handle h) override;
  PlatformResult setMode(Handle h, uint32_t mode) override;
  PlatformResult setOwner(Handle h, uint32_t owner, uint32_t group) override;
  PlatformResult close(Handle h) override;
  PlatformResult rename(const std::string& from, const std::string& to) override;
  PlatformResult renameNoReplace(const std::string& from, const std::string& to) override;
  PlatformResult deleteFile(const std::string& path) override;
  PlatformResult syncDirectory(const std::string& dir) override;
  PlatformResult lockFile(const std::string& path, Handle& h) override;
  PlatformResult tryLock(Handle h) override;
  PlatformResult listDirectory(const std::string& dir, std::vector<std::string>& names) override;
  PlatformResult makeDirectory(const std::string& path) override;

 private:
  // Counts the call; a failure when this is the one to fail.
  bool faultHere(PlatformStep step, PlatformResult& failure);

  int calls_[kPlatformStepCount] = {};
  PlatformStep armedStep_ = PlatformStep::fileInfo;
  int armedAt_ = 0;  // 0: nothing armed; else the call count that fails
  int code_ = 5;
  bool fired_ = false;
};

#endif
