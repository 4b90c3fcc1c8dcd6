// The platform layer: the one interface through which the host framework,
// the library, the kvmodel tool, the benchmarks and the tests call the
// operating system for files, directories, locks and terminals. An
// interface of virtual operations, one current instance (the system's
// unless a test installed another, PlatformScope), and results of one type
// (PlatformResult: the system's error code and a sentence naming the path).
// A test installs a forwarding wrapper (tests/support) that fails or watches
// one operation.
//
// Paths are narrow (UTF-8) and may use '/' or '\' as separators, as callers
// written for Windows do; an operation makes its path native ('\' becomes
// '/') only when it calls the system. A '\' inside a file name can therefore
// not be reached through this layer.
//
// Thread model: the system default may be used from any thread. current()
// and setCurrent() are atomic; an implementation installed with setCurrent()
// must outlive its use, and tests install one while nothing else runs.
#ifndef KV_HOST_PLATFORM_PLATFORM_H
#define KV_HOST_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <kestrelmodel/host/KvHostExport.h>

// What an operation came to: success (code 0, no text), or the system's
// error number (errno) and a sentence saying what failed where and why.
struct PlatformResult {
  int code = 0;
  std::string text;

  bool ok() const { return code == 0; }
  explicit operator bool() const { return ok(); }
  static PlatformResult success() { return {}; }
  static PlatformResult failure(int code, std::string text) { return {code ? code : -1, std::move(text)}; }
};

// What the system knows of a file.
struct PlatformFileInfo {
  enum class Kind { kRegular, kDirectory, kOther };
  Kind kind = Kind::kOther;
  uint32_t mode = 0;  // the permission bits (07777)
  uint32_t owner = 0, group = 0;
  uint64_t device = 0, inode = 0;
  uint64_t size = 0;
  bool isRegular() const { return kind == Kind::kRegular; }
  // The same file (not only the same name): one device, one inode.
  bool sameFileAs(const PlatformFileInfo& o) const { return device == o.device && inode == o.inode; }
};

class KVHOST_API Platform {
 public:
  using Handle = int;
  static constexpr Handle kNoHandle = -1;
  // Attempts at a fresh unique name before a unique creation gives up.
  static constexpr int kMaxUniqueAttempts = 100;
  // The error codes callers tell apart (the system's values, so that a
  // result's code can be compared with them on every system).
  static const int kExists;      // a name is taken
  static const int kNotFound;    // no such file or directory
  static const int kBusy;        // a lock is held by another process
  static const int kNoAccess;    // permission denied
  static const int kNotRegular;  // not a regular file

  virtual ~Platform() = default;

  // The implementation in use: the system default unless a test installed
  // another with setCurrent().
  static Platform& current();
  // The real one, which calls the system. Never destroyed, so it can be
  // used while other objects end at exit.
  static Platform& systemDefault();
  // Installs `platform` as current (null reinstalls the system default) and
  // answers the one it replaces. Not owned.
  static Platform* setCurrent(Platform* platform);

  // --- Temporary folder and unique numbers ---

  // $TMPDIR when it is set and not empty, else "/tmp"; always with one
  // trailing '/'. Whether the folder exists is not checked. In a
  // set-user-id program $TMPDIR is ignored. False only when no folder can be
  // named.
  virtual bool tempFolder(std::string& out) = 0;
  // A number for a unique name: unpredictable and never 0.
  virtual uint32_t uniqueNumber() = 0;

  // --- Files ---

  // What is at `path` (a symbolic link is followed). kNotFound when nothing.
  virtual PlatformResult fileInfo(const std::string& path, PlatformFileInfo& out) = 0;
  // The absolute form of `path`, symbolic links resolved as far as the path
  // exists (the rest joined lexically): the name that identifies a file.
  virtual PlatformResult resolvePath(const std::string& path, std::string& out) = 0;
  // Whether this process may write the file at `path` (its effective user).
  virtual PlatformResult mayWrite(const std::string& path) = 0;
  // Opens an existing regular file for reading. Anything else is refused
  // (kNotRegular) without blocking: a named pipe or a device could hang the
  // caller or be endless.
  virtual PlatformResult openForReading(const std::string& path, Handle& h) = 0;
  virtual PlatformResult handleInfo(Handle h, PlatformFileInfo& out) = 0;
  // Reads up to n bytes at the current position; got == 0 at the end.
  virtual PlatformResult read(Handle h, void* bytes, size_t n, size_t& got) = 0;
  // Reads up to n bytes at `offset`, not moving the position.
  virtual PlatformResult readAt(Handle h, uint64_t offset, void* bytes, size_t n, size_t& got) = 0;
  // Creates a new file for writing with the permission bits `mode` (less the
  // process's umask), failing with kExists when the name is taken by
  // anything, a dangling symbolic link included.
  virtual PlatformResult createExclusive(const std::string& path, uint32_t mode, Handle& h) = 0;
  // Writes all n bytes.
  virtual PlatformResult write(Handle h, const void* bytes, size_t n) = 0;
  // Flushes the file's data to the device.
  virtual PlatformResult sync(Handle h) = 0;
  // Starts writing the file's data written so far to the device, without
  // waiting for it, so that a later sync has less to wait for. A hint:
  // nothing where the system offers no such call.
  virtual void startFlush(Handle) {}
  // Sets the permission bits of an open file (the umask does not apply).
  virtual PlatformResult setMode(Handle h, uint32_t mode) = 0;
  // Gives an open file to an owner and group (refused unless permitted).
  virtual PlatformResult setOwner(Handle h, uint32_t owner, uint32_t group) = 0;
  // Closes the handle; it is gone even when this fails.
  virtual PlatformResult close(Handle h) = 0;
  // Renames `from` over `to` in one step.
  virtual PlatformResult rename(const std::string& from, const std::string& to) = 0;
  // Renames `from` to `to` in one step only when `to` does not exist
  // (kExists when it does; nothing changes then).
  virtual PlatformResult renameNoReplace(const std::string& from, const std::string& to) = 0;
  // Deletes the file at `path` (not a directory).
  virtual PlatformResult deleteFile(const std::string& path) = 0;
  // Flushes a directory, so that renames in it last.
  virtual PlatformResult syncDirectory(const std::string& dir) = 0;

  // --- Locks: advisory, exclusive, held by an open handle and gone with it
  // (a killed process holds none). ---

  // Opens the lock file at `path`, made (mode 0666 less the umask) when
  // missing, never deleted, and takes its lock without waiting. kBusy when
  // another open handle holds it; then `h` is not open.
  virtual PlatformResult lockFile(const std::string& path, Handle& h) = 0;
  // Takes the lock of a file already open, without waiting (kBusy when
  // another handle holds it).
  virtual PlatformResult tryLock(Handle h) = 0;
  // Waits about `milliseconds` (between two tries of a lock).
  virtual void pause(int milliseconds) = 0;

  // --- Directories ---

  // The names in `dir` (without "." and ".."). Fails (kNoAccess) for a
  // directory the user may enter but not list.
  virtual PlatformResult listDirectory(const std::string& dir, std::vector<std::string>& names) = 0;
  // Creates the directory `path` (its parent must exist), private to the
  // user (mode 0700). Anything already at `path` answers kExists.
  virtual PlatformResult makeDirectory(const std::string& path) = 0;
  // Removes the directory `path` with everything in it. Never follows a
  // symbolic link: a link inside is removed itself, and when `path` itself is
  // a link nothing is removed and the answer is false. Goes on past entries
  // it cannot remove and answers false when anything is left. An empty path
  // and the root directory are refused (false).
  virtual bool removeDirectoryTree(const std::string& path) = 0;

  // --- Terminals ---

  // Whether the descriptor (0 input, 1 output, 2 errors) is a terminal.
  virtual bool isTerminal(int fd) = 0;

  // --- Built on the operations above. ---

  // Creates a new empty file (mode 0600, exclusively) named `dir`, then
  // `separator` unless `dir` ends in a separator already, then the first
  // three characters of `prefix`, a number in upper-case hexadecimal and
  // ".tmp". When the name is taken, tries another number, up to
  // kMaxUniqueAttempts times. Answers the number used and the full name in
  // `out`; 0 (out unchanged) on failure: an empty `dir`, a prefix holding a
  // separator, or a creation the system refused.
  uint32_t createUniqueTempFile(const std::string& dir, const std::string& prefix, char separator, std::string& out);
  // A new private directory (0700) named `parent`/`prefix` and eight
  // hexadecimal digits, another number tried while a name is taken.
  PlatformResult makeUniqueDirectory(const std::string& parent, const std::string& prefix, std::string& out);
  // The name createUniqueTempFile makes for `number` (nothing is created).
  static std::string tempFileName(const std::string& dir, const std::string& prefix, char separator, uint32_t number);
  // `path` with each '\' turned into '/', the form the system is called with.
  static std::string nativePath(std::string_view path);
  static bool isSeparator(char c) { return c == '/' || c == '\\'; }
  // The directory part of a native path ("." when there is none).
  static std::string directoryOf(const std::string& path);
};

// Installs a Platform as current for a scope and puts the previous one back
// at its end.
class PlatformScope {
 public:
  explicit PlatformScope(Platform& platform) : previous_(Platform::setCurrent(&platform)) {}
  PlatformScope(const PlatformScope&) = delete;
  PlatformScope& operator=(const PlatformScope&) = delete;
  ~PlatformScope() { Platform::setCurrent(previous_); }

 private:
  Platform* previous_;
};

#endif
