// Temporary files and directories: the platform layer's interface to the
// operating system for them. Nothing else in host/ calls the system for
// these. Shaped like an Env: an interface of virtual operations, the process
// default that does the real work (current()), and a forwarding wrapper
// (PlatformTempWrapper) from which a test derives to make one call fail.
//
// Paths are narrow (UTF-8) and may use '/' or '\' as separators, as callers
// written for Windows do; an operation makes its path native ('\' becomes
// '/') only when it calls the system. A '\' inside a file name can therefore
// not be reached through this layer.
//
// Thread model: the system default may be used from any thread. current()
// and setCurrent() are atomic; an implementation installed with setCurrent()
// must outlive its use, and tests install one while nothing else runs.
#ifndef KV_HOST_PLATFORM_PLATFORMTEMP_H
#define KV_HOST_PLATFORM_PLATFORMTEMP_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cstdint>
#include <string>
#include <string_view>

class KVHOST_API PlatformTemp {
 public:
  // What an exclusive creation came to.
  enum class Outcome {
    kCreated,  // made by this call
    kExists,   // something of that name was there already; nothing changed
    kFailed,   // the system refused (no such parent, no permission, ...)
  };

  // Attempts at a fresh unique name before a unique file creation gives up.
  static constexpr int kMaxUniqueAttempts = 100;

  virtual ~PlatformTemp() = default;

  // The implementation in use: the system default unless a test installed
  // another with setCurrent().
  static PlatformTemp& current();
  // The real one, which calls the system.
  static PlatformTemp& systemDefault();
  // Installs `temp` as current (null reinstalls the system default) and
  // answers the one it replaces. `temp` is not owned.
  static PlatformTemp* setCurrent(PlatformTemp* temp);

  // --- Operations; each calls the system once or a few times. ---

  // The folder for temporary files: $TMPDIR when it is set and not empty,
  // else "/tmp"; always with one trailing '/'. Whether the folder exists is
  // not checked. In a set-user-id program $TMPDIR is ignored. False only when
  // no folder can be named.
  virtual bool tempFolder(std::string& out) = 0;
  // A number for a unique name: unpredictable and never 0.
  virtual uint32_t uniqueNumber() = 0;
  // Creates an empty file at `path`, exclusively (a file, directory or
  // symbolic link of that name already there answers kExists and is left as
  // it was), readable and writable by the user alone (mode 0600).
  virtual Outcome createFileExclusive(const std::string& path) = 0;
  // Deletes the file at `path` (not a directory). False when there was
  // nothing to delete or the system refused.
  virtual bool deleteFile(const std::string& path) = 0;
  // Creates the directory `path` (its parent must exist), private to the user
  // (mode 0700). Anything already at `path` answers kExists.
  virtual Outcome makeDirectory(const std::string& path) = 0;
  // Removes the directory `path` with everything in it. Never follows a
  // symbolic link: a link inside is removed itself, and when `path` itself is
  // a link nothing is removed and the answer is false. Goes on past entries
  // it cannot remove and answers false when anything is left. An empty path
  // and the root directory are refused (false).
  virtual bool removeDirectoryTree(const std::string& path) = 0;

  // --- Built on the operations above. ---

  // Creates a new empty file (as createFileExclusive) named `dir`, then
  // `separator` unless `dir` ends in a separator already, then the first
  // three characters of `prefix`, a number in upper-case hexadecimal and
  // ".tmp". When the name is taken, tries another number, up to
  // kMaxUniqueAttempts times. Answers the number used and the full name in
  // `out`; 0 (out unchanged) on failure: an empty `dir`, a prefix holding a
  // separator, or a creation the system refused.
  uint32_t createUniqueTempFile(const std::string& dir, const std::string& prefix, char separator,
                                std::string& out);
  // The name createUniqueTempFile makes for `number` (nothing is created).
  static std::string tempFileName(const std::string& dir, const std::string& prefix, char separator,
                                  uint32_t number);
  // `path` with each '\' turned into '/', the form the system is called with.
  static std::string nativePath(std::string_view path);
  static bool isSeparator(char c) { return c == '/' || c == '\\'; }
};

// Forwards every operation to a target. A test derives from it and overrides
// the one operation it wants to fail or watch.
class KVHOST_API PlatformTempWrapper : public PlatformTemp {
 public:
  // `target` must outlive the wrapper.
  explicit PlatformTempWrapper(PlatformTemp& target) : target_(target) {}
  PlatformTemp& target() const { return target_; }

  bool tempFolder(std::string& out) override { return target_.tempFolder(out); }
  uint32_t uniqueNumber() override { return target_.uniqueNumber(); }
  Outcome createFileExclusive(const std::string& path) override { return target_.createFileExclusive(path); }
  bool deleteFile(const std::string& path) override { return target_.deleteFile(path); }
  Outcome makeDirectory(const std::string& path) override { return target_.makeDirectory(path); }
  bool removeDirectoryTree(const std::string& path) override { return target_.removeDirectoryTree(path); }

 private:
  PlatformTemp& target_;
};

// Installs a PlatformTemp as current for a scope and puts the previous one
// back at its end.
class KVHOST_API PlatformTempScope {
 public:
  explicit PlatformTempScope(PlatformTemp& temp) : previous_(PlatformTemp::setCurrent(&temp)) {}
  PlatformTempScope(const PlatformTempScope&) = delete;
  PlatformTempScope& operator=(const PlatformTempScope&) = delete;
  ~PlatformTempScope() { PlatformTemp::setCurrent(previous_); }

 private:
  PlatformTemp* previous_;
};

#endif
