// The system default of PlatformTemp for POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <kestrelmodel/host/Platform/PlatformTemp.h>

namespace {

// Flags for opening a directory only when it is one, never through a link.
constexpr int kOpenDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// `path` made native, without trailing separators: "dir/" would make the
// system follow a link named "dir". The root keeps its one '/'.
std::string nativeWithoutTrailing(const std::string& path) {
  std::string s = PlatformTemp::nativePath(path);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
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

class PlatformTempPosix : public PlatformTemp {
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

  Outcome createFileExclusive(const std::string& path) override {
    int fd = open(nativePath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? Outcome::kExists : Outcome::kFailed;
    close(fd);
    return Outcome::kCreated;
  }

  bool deleteFile(const std::string& path) override { return unlink(nativePath(path).c_str()) == 0; }

  Outcome makeDirectory(const std::string& path) override {
    if (mkdir(nativePath(path).c_str(), 0700) == 0) return Outcome::kCreated;
    return errno == EEXIST ? Outcome::kExists : Outcome::kFailed;
  }

  bool removeDirectoryTree(const std::string& path) override {
    std::string p = nativeWithoutTrailing(path);
    if (p.empty() || p == "/") return false;
    int fd = open(p.c_str(), kOpenDirFlags);
    if (fd < 0) return false;
    bool ok = removeContents(fd);
    if (rmdir(p.c_str()) != 0) ok = false;
    return ok;
  }
};

}  // namespace

PlatformTemp& PlatformTemp::systemDefault() {
  // Never destroyed: objects ended at exit (the root database manager's
  // removal of its directory) still call it.
  static PlatformTempPosix* posix = new PlatformTempPosix;
  return *posix;
}
