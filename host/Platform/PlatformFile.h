// Whole-file reading and atomic file writing for the object files, on the
// platform layer (Platform.h), so that a test can make any single step fail.
//
// Atomic write: the new contents go to a new file beside the old one, under
// a unique name (`<path>.tmp.<16 hex digits>`) created exclusively and
// locked while it is written (so a later writer can tell a file whose
// writer is gone from one still being written); the file takes the old
// file's mode and, where the process may set them, its owner and group; it
// is written, flushed to the device, renamed over the old file (or, for a
// file that must be new, put in place only when the name is free), closed,
// and the directory is flushed so that the rename itself lasts. A failure
// at any step before the rename leaves the old file exactly as it was and
// removes the new one. A file the user made read-only (no write bit at
// all), or may not write, is refused before anything is made.
//
// Calls are independent: the functions may run on several threads at once,
// on different paths.
#ifndef KV_HOST_PLATFORM_PLATFORMFILE_H
#define KV_HOST_PLATFORM_PLATFORMFILE_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <kestrelmodel/host/KvHostExport.h>
#include <kestrelmodel/host/Platform/Platform.h>

// Reads the whole regular file at `path` into `out` (empty on failure). The
// size is a hint: the file may grow or shrink while it is read, so reading
// goes on to the end.
KVHOST_API PlatformResult platformReadWholeFile(const std::string& path, std::string& out,
                                                Platform& platform = Platform::current());
// The same on a file already open; `sizeHint` the bytes expected.
KVHOST_API PlatformResult platformReadAll(Platform::Handle h, uint64_t sizeHint, std::string& out,
                                          Platform& platform = Platform::current());

struct PlatformWriteOptions {
  // The file must not exist yet: when it does (or appears meanwhile), the
  // answer is kExists and nothing changes.
  bool mustCreate = false;
};

// Replaces the file at `path` (made when missing) by `bytes`, atomically (see
// above). When only a step after the rename failed, the new contents are in
// place but may not survive a crash; the answer is still a failure.
KVHOST_API PlatformResult platformWriteFileAtomically(const std::string& path, std::string_view bytes,
                                                      const PlatformWriteOptions& options = {},
                                                      Platform& platform = Platform::current());

// The same, piece by piece: create() does what comes before the bytes (the
// checks of the old file, the new file made and locked, its mode), write()
// appends, commit() flushes, renames, closes and flushes the directory. A
// file not committed is abandoned when the object ends: the new file goes,
// the old one stays as it was. Writes may go to a thread of the object's
// own (writeInBackground), so that the caller makes the next bytes
// meanwhile; commit() waits for them, and a failed one fails the commit.
// One caller thread.
class KVHOST_API PlatformAtomicFile {
 public:
  explicit PlatformAtomicFile(Platform& platform = Platform::current());
  ~PlatformAtomicFile();
  PlatformAtomicFile(const PlatformAtomicFile&) = delete;
  PlatformAtomicFile& operator=(const PlatformAtomicFile&) = delete;

  PlatformResult create(const std::string& path, const PlatformWriteOptions& options = {});
  // Appends, after what writeInBackground handed over before.
  PlatformResult write(std::string_view bytes);
  // Hands `bytes` to the writing thread (started on first use) and answers
  // an empty buffer to fill next (one the thread is done with, when there
  // is one). A failure of an earlier write shows in failed() and commit().
  std::string writeInBackground(std::string bytes);
  bool failed() const;
  PlatformResult commit();
  // Abandons the new file now (the destructor does it otherwise).
  void abandon();

 private:
  struct Writer;
  PlatformResult fail(PlatformResult failure);
  bool startWriter();
  // Waits for the thread's writes; the first failure among them.
  PlatformResult drain();
  void stopWriter();

  Platform& platform_;
  std::string path_, temp_;
  PlatformWriteOptions options_;
  Platform::Handle handle_ = Platform::kNoHandle;
  bool open_ = false;     // the new file is open
  bool created_ = false;  // the new file exists and is not in place yet
  std::unique_ptr<Writer> writer_;
  std::unique_ptr<PlatformResult> syncFailure_;  // of a write made without the thread
};

// The new files that interrupted writes of `path` left beside it: names of
// the writer's pattern whose writer is gone (their lock is free). Nothing
// is found in a directory that cannot be listed.
struct PlatformStaleFile {
  std::string path;
  uint64_t size = 0;
};
KVHOST_API std::vector<PlatformStaleFile> platformStaleTempFiles(const std::string& path,
                                                                 Platform& platform = Platform::current());
// Removes them; answers those removed.
KVHOST_API std::vector<PlatformStaleFile> platformRemoveStaleTempFiles(const std::string& path,
                                                                       Platform& platform = Platform::current());
// Whether `name` (a file name without directory) is of the writer's pattern
// for a file named `base`.
KVHOST_API bool platformIsTempNameOf(const std::string& name, const std::string& base);

#endif
