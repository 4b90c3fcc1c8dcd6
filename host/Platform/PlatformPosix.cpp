// The system default of Platform for POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <kestrelmodel/host/Platform/Platform.h>

const int Platform::kExists = EEXIST;
const int Platform::kNotFound = ENOENT;
const int Platform::kBusy = EWOULDBLOCK;
const int Platform::kNoAccess = EACCES;
const int Platform::kNotRegular = EINVAL;

namespace {

const std::string kNewFile = "a new file", kAFile = "a file";

// Flags for opening a directory only when it is one, never through a link.
constexpr int kOpenDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// `err` is the errno of the failed call, taken before the message is built
// (building it allocates, which may change errno).
PlatformResult failed(const std::string& what, const std::string& path, int err) {
  return PlatformResult::failure(err, what + " " + path + ": " + std::strerror(err));
}

// The result of a call that answers 0 on success and sets errno otherwise.
// Its arguments build nothing, so errno is still the call's when read.
PlatformResult checked(int rc, const char* what, const std::string& path) {
  if (rc == 0) return {};
  int err = errno;
  return failed(what, path, err);
}

// `path` made native, without trailing separators: "dir/" would make the
// system follow a link named "dir". The root keeps its one '/'.
std::string nativeWithoutTrailing(const std::string& path) {
  std::string s = Platform::nativePath(path);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void toInfo(const struct stat& st, PlatformFileInfo& out) {
  out.kind = S_ISREG(st.st_mode)   ? PlatformFileInfo::Kind::kRegular
             : S_ISDIR(st.st_mode) ? PlatformFileInfo::Kind::kDirectory
                                   : PlatformFileInfo::Kind::kOther;
  out.mode = st.st_mode & 07777;
  out.owner = st.st_uid;
  out.group = st.st_gid;
  out.device = st.st_dev;
  out.inode = st.st_ino;
  out.size = static_cast<uint64_t>(st.st_size);
}

// Removes everything inside the directory open as `dirFd` (taken over and
// closed). An entry that opens as a directory without following a link is
// emptied and removed; anything else, links included, is unlinked itself.
bool removeContents(int dirFd) {
  DIR* d = fdopendir(dirFd);
  if (!d) {
    close(dirFd);
    return false;
  }
  // Names first, removal after: removing entries while reading the
  // directory may make readdir skip some.
  std::vector<std::string> names;
  bool ok = true;
  for (;;) {
    errno = 0;
    dirent* e = readdir(d);
    if (!e) {
      if (errno != 0) ok = false;
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  int fd = dirfd(d);
  for (const std::string& name : names) {
    int child = openat(fd, name.c_str(), kOpenDirFlags);
    if (child >= 0) {
      if (!removeContents(child)) ok = false;
      if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) ok = false;
    } else if (errno == ENOTDIR || errno == ELOOP) {
      if (unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) ok = false;
    } else if (errno != ENOENT) {
      ok = false;
    }
  }
  closedir(d);
  return ok;
}

// A read call, retried when a signal interrupts it; its byte count in `got`.
template <typename Call>
PlatformResult bytesRead(Call call, size_t& got) {
  ssize_t r;
  do r = call();
  while (r < 0 && errno == EINTR);
  if (r < 0) {
    int err = errno;
    return failed("cannot read", "an open file", err);
  }
  got = static_cast<size_t>(r);
  return {};
}

class PlatformPosix : public Platform {
 public:
  bool tempFolder(std::string& out) override {
#if defined(__GLIBC__)
    // Ignored in set-user-id programs, where the caller's environment is not to be trusted.
    const char* dir = secure_getenv("TMPDIR");
#else
    const char* dir = std::getenv("TMPDIR");
#endif
    std::string s = dir && *dir ? dir : "/tmp";
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    if (s != "/") s += '/';
    out = std::move(s);
    return true;
  }

  uint32_t uniqueNumber() override {
    for (;;) {
      uint32_t n;
      try {
        std::random_device rd;
        n = static_cast<uint32_t>(rd());
      } catch (...) {
        // No entropy source: the clock still varies between calls, and
        // exclusive creation settles any clash.
        n = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() * 2654435761u);
      }
      if (n != 0) return n;
    }
  }

  PlatformResult fileInfo(const std::string& path, PlatformFileInfo& out) override {
    struct stat st;
    if (::stat(nativePath(path).c_str(), &st) != 0) {
      int err = errno;
      return failed("cannot examine", path, err);
    }
    toInfo(st, out);
    return {};
  }

  PlatformResult resolvePath(const std::string& path, std::string& out) override {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path absolute = fs::absolute(nativePath(path), ec);
    if (ec) return PlatformResult::failure(ec.value(), "cannot resolve " + path + ": " + ec.message());
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    out = (ec ? absolute.lexically_normal() : resolved).string();
    return {};
  }

  PlatformResult mayWrite(const std::string& path) override {
    return checked(::faccessat(AT_FDCWD, nativePath(path).c_str(), W_OK, AT_EACCESS), "may not write", path);
  }

  PlatformResult openForReading(const std::string& path, Handle& h) override {
    std::string native = nativePath(path);
    // Not blocking: opening a named pipe would otherwise wait for a writer.
    int fd;
    do fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      int err = errno;
      return failed("cannot open", path, err);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      int err = errno;
      ::close(fd);
      return failed("cannot examine", path, err);
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      return PlatformResult::failure(kNotRegular, "not a regular file: " + path);
    }
    // Reads block as usual from here on (a regular file never waits).
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    h = fd;
    return {};
  }

  PlatformResult handleInfo(Handle h, PlatformFileInfo& out) override {
    struct stat st;
    if (::fstat(h, &st) != 0) {
      int err = errno;
      return failed("cannot examine", "an open file", err);
    }
    toInfo(st, out);
    return {};
  }

  PlatformResult read(Handle h, void* bytes, size_t n, size_t& got) override {
    return bytesRead([&] { return ::read(h, bytes, n); }, got);
  }

  PlatformResult readAt(Handle h, uint64_t offset, void* bytes, size_t n, size_t& got) override {
    return bytesRead([&] { return ::pread(h, bytes, n, static_cast<off_t>(offset)); }, got);
  }

  PlatformResult createExclusive(const std::string& path, uint32_t mode, Handle& h) override {
    int fd;
    do
      fd = ::open(nativePath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(mode));
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      int err = errno;
      return failed("cannot create", path, err);
    }
    h = fd;
    return {};
  }

  PlatformResult write(Handle h, const void* bytes, size_t n) override {
    const char* p = static_cast<const char*>(bytes);
    while (n) {
      ssize_t w = ::write(h, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        {
          int err = errno;
          return failed("cannot write", "a new file", err);
        }
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
    return {};
  }

  PlatformResult sync(Handle h) override { return checked(::fsync(h), "cannot flush", kNewFile); }
#ifdef __linux__
  void startFlush(Handle h) override { (void)::sync_file_range(h, 0, 0, SYNC_FILE_RANGE_WRITE); }
#endif

  PlatformResult setMode(Handle h, uint32_t mode) override {
    return checked(::fchmod(h, static_cast<mode_t>(mode)), "cannot set the mode of", kNewFile);
  }

  PlatformResult setOwner(Handle h, uint32_t owner, uint32_t group) override {
    return checked(::fchown(h, owner, group), "cannot set the owner of", kNewFile);
  }

  PlatformResult close(Handle h) override {
    // Not retried on EINTR: the descriptor is gone either way on Linux.
    return checked(::close(h), "cannot close", kAFile);
  }

  PlatformResult rename(const std::string& from, const std::string& to) override {
    if (::rename(nativePath(from).c_str(), nativePath(to).c_str()) != 0) {
      int err = errno;
      return failed("cannot rename " + from + " to", to, err);
    }
    return {};
  }

  PlatformResult renameNoReplace(const std::string& from, const std::string& to) override {
    std::string f = nativePath(from), t = nativePath(to);
#if defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) {
      int err = errno;
      return failed("cannot rename " + from + " to", to, err);
    }
#endif
    // A file system without the flag: a hard link fails when the name is
    // taken, and the temporary name goes after.
    if (::link(f.c_str(), t.c_str()) != 0) {
      int err = errno;
      return failed("cannot rename " + from + " to", to, err);
    }
    (void)::unlink(f.c_str());
    return {};
  }

  PlatformResult deleteFile(const std::string& path) override {
    return checked(::unlink(nativePath(path).c_str()), "cannot remove", path);
  }

  PlatformResult syncDirectory(const std::string& dir) override {
    int fd;
    do fd = ::open(nativePath(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      // A directory the user may write but not read cannot be opened to be
      // flushed; the rename in it is done all the same.
      if (errno == EACCES) return {};
      {
        int err = errno;
        return failed("cannot open the directory", dir, err);
      }
    }
    bool ok = ::fsync(fd) == 0;
    int err = errno;
    ::close(fd);
    if (!ok && err != EINVAL) return failed("cannot flush the directory", dir, err);
    return {};
  }

  PlatformResult lockFile(const std::string& path, Handle& h) override {
    int fd;
    do fd = ::open(nativePath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
    while (fd < 0 && errno == EINTR);
    int err = errno;
    // A lock file the user may read but not write still carries a lock.
    if (fd < 0 && err == EACCES) do
        fd = ::open(nativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
      while (fd < 0 && errno == EINTR);
    if (fd < 0) return failed("cannot open the lock file", path, err);
    PlatformResult r = tryLock(fd);
    if (!r) {
      ::close(fd);
      if (r.code == kBusy) return PlatformResult::failure(kBusy, path + " is locked by another process");
      return failed("cannot lock", path, r.code);
    }
    h = fd;
    return {};
  }

  PlatformResult tryLock(Handle h) override {
    int r;
    do r = ::flock(h, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
      int err = errno == EAGAIN ? kBusy : errno;
      return PlatformResult::failure(err, std::string("cannot lock an open file: ") + std::strerror(err));
    }
    return {};
  }

  void pause(int milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

  PlatformResult listDirectory(const std::string& dir, std::vector<std::string>& names) override {
    names.clear();
    DIR* d = ::opendir(nativePath(dir).c_str());
    if (!d) {
      int err = errno;
      return failed("cannot list", dir, err);
    }
    for (;;) {
      errno = 0;
      dirent* e = ::readdir(d);
      if (!e) break;
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      names.emplace_back(e->d_name);
    }
    int err = errno;
    ::closedir(d);
    if (err != 0) return failed("cannot list", dir, err);
    return {};
  }

  PlatformResult makeDirectory(const std::string& path) override {
    return checked(::mkdir(nativePath(path).c_str(), 0700), "cannot make the directory", path);
  }

  bool removeDirectoryTree(const std::string& path) override {
    std::string p = nativeWithoutTrailing(path);
    if (p.empty() || p == "/") return false;
    int fd = ::open(p.c_str(), kOpenDirFlags);
    if (fd < 0) return false;
    bool ok = removeContents(fd);
    if (::rmdir(p.c_str()) != 0) ok = false;
    return ok;
  }

  bool isTerminal(int fd) override { return ::isatty(fd) == 1; }
};

}  // namespace

Platform& Platform::systemDefault() {
  // Never destroyed: objects ended at exit (the root database manager's
  // removal of its directory) still call it.
  static PlatformPosix* posix = new PlatformPosix;
  return *posix;
}
