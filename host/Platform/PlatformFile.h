// Whole-file reading and atomic file writing for the object files, over a
// small interface of file steps (PlatformFileOps) so that a test can make any
// single step fail (PlatformFaultyFileOps, a forwarding wrapper).
//
// Atomic write: the new contents go to a new file beside the old one, under
// a unique name created exclusively (so no other process can claim it); the
// file is written, flushed to the device and closed, renamed over the old
// file, and the directory is flushed so that the rename itself lasts. A
// failure at any step before the rename leaves the old file exactly as it
// was and removes the new one.
//
// The system implementation is POSIX (PlatformFilePosix.cpp). Calls are
// independent: the functions may run on several threads at once, on
// different paths. current()/setCurrent() are not synchronised: tests set
// them while nothing else runs.
#ifndef KV_HOST_PLATFORM_PLATFORMFILE_H
#define KV_HOST_PLATFORM_PLATFORMFILE_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The file steps. Each answers true on success, or false with `error` set to
// a sentence naming the path and the system's reason.
class KVHOST_API PlatformFileOps {
 public:
  using Handle = int;

  virtual ~PlatformFileOps() = default;

  // Opens an existing regular file for reading (anything else is refused:
  // a device or a pipe could be endless).
  virtual bool openForReading(const std::string& path, Handle& h, std::string& error) = 0;
  // The size of an open file.
  virtual bool fileSize(Handle h, uint64_t& size, std::string& error) = 0;
  // Reads up to n bytes; got == 0 at the end of the file.
  virtual bool read(Handle h, void* bytes, size_t n, size_t& got, std::string& error) = 0;
  // Creates a new file for writing, failing when the path exists already
  // (then `exists` is true, so the caller can try another name).
  virtual bool createExclusive(const std::string& path, Handle& h, bool& exists, std::string& error) = 0;
  // Writes all n bytes.
  virtual bool write(Handle h, const void* bytes, size_t n, std::string& error) = 0;
  // Flushes the file's data to the device.
  virtual bool sync(Handle h, std::string& error) = 0;
  // Closes the handle; it is gone even when this fails.
  virtual bool close(Handle h, std::string& error) = 0;
  // Renames `from` over `to` in one step.
  virtual bool rename(const std::string& from, const std::string& to, std::string& error) = 0;
  virtual bool remove(const std::string& path, std::string& error) = 0;
  // Flushes a directory, so that renames in it last.
  virtual bool syncDirectory(const std::string& dir, std::string& error) = 0;

  // The operating system's steps.
  static PlatformFileOps& system();
  // The steps the database's readers and writers use: system() unless a
  // test set others.
  static PlatformFileOps& current();
  // `ops` must outlive its use; null goes back to system().
  static void setCurrent(PlatformFileOps* ops);
};

// The steps, for PlatformFaultyFileOps.
enum class PlatformFileStep {
  openForReading, fileSize, read, createExclusive, write, sync, close, rename, remove, syncDirectory
};
constexpr int kPlatformFileStepCount = 10;
KVHOST_API const char* platformFileStepName(PlatformFileStep step);

// Forwards every step to another PlatformFileOps and makes one chosen call
// fail: the nth call of a step, counted from when it was armed. A failing
// write first writes half of its bytes (a disk that filled up); a failing
// close still closes. Counts every call.
class KVHOST_API PlatformFaultyFileOps : public PlatformFileOps {
 public:
  explicit PlatformFaultyFileOps(PlatformFileOps& target) : target_(target) {}

  // Arms a fault at the `nth` (from 1) call of `step` from now on.
  void failAt(PlatformFileStep step, int nth = 1);
  // Disarms and zeroes the counts.
  void reset();
  int calls(PlatformFileStep step) const { return calls_[static_cast<int>(step)]; }
  // Whether the armed fault has happened.
  bool fired() const { return fired_; }

  bool openForReading(const std::string& path, Handle& h, std::string& error) override;
  bool fileSize(Handle h, uint64_t& size, std::string& error) override;
  bool read(Handle h, void* bytes, size_t n, size_t& got, std::string& error) override;
  bool createExclusive(const std::string& path, Handle& h, bool& exists, std::string& error) override;
  bool write(Handle h, const void* bytes, size_t n, std::string& error) override;
  bool sync(Handle h, std::string& error) override;
  bool close(Handle h, std::string& error) override;
  bool rename(const std::string& from, const std::string& to, std::string& error) override;
  bool remove(const std::string& path, std::string& error) override;
  bool syncDirectory(const std::string& dir, std::string& error) override;

 private:
  // Counts the call; true when this is the one to fail (error then set).
  bool faultHere(PlatformFileStep step, std::string& error);

  PlatformFileOps& target_;
  int calls_[kPlatformFileStepCount] = {};
  PlatformFileStep armedStep_ = PlatformFileStep::openForReading;
  int armedAt_ = 0;  // 0: nothing armed; else the call count that fails
  bool fired_ = false;
};

// Reads the whole file at `path` into `out`. False, with `error` set and
// `out` empty, when the file cannot be opened or read.
KVHOST_API bool platformReadWholeFile(const std::string& path, std::string& out, std::string& error,
                           PlatformFileOps& ops = PlatformFileOps::current());

// Replaces the file at `path` (made when missing) by `bytes`, atomically (see
// above). False, with `error` set, when a step failed. When only the last
// step (flushing the directory) failed, the new contents are in place but
// may not survive a crash; the answer is still false.
KVHOST_API bool platformWriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error,
                                 PlatformFileOps& ops = PlatformFileOps::current());

#endif
