// The POSIX file steps of PlatformFileOps::system().
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <kestrelmodel/host/Platform/PlatformFile.h>

namespace {

// The result is false in every case, so a failing step can report and return in one statement.
// `err` comes in as a value because later calls may overwrite errno.
bool failed(std::string& error, const std::string& what, const std::string& path, int err) {
  error = what + " " + path + ": " + std::strerror(err);
  return false;
}

// Keeps no state of its own: a Handle here is the file descriptor itself, and whoever receives one
// must close it.
class PosixFileOps : public PlatformFileOps {
 public:
  // `h` is set only on success; the failure paths after the open close the descriptor themselves.
  bool openForReading(const std::string& path, Handle& h, std::string& error) override {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); while (fd < 0 && errno == EINTR);
    if (fd < 0) return failed(error, "cannot open", path, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      // Saved first, since close() may change errno.
      int err = errno;
      ::close(fd);
      return failed(error, "cannot examine", path, err);
    }
    // Opening a directory read-only succeeds, so the type is checked here, on the descriptor
    // rather than the path, which could name another file by now.
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      error = "not a regular file: " + path;
      return false;
    }
    h = fd;
    return true;
  }

  bool fileSize(Handle h, uint64_t& size, std::string& error) override {
    struct stat st;
    if (::fstat(h, &st) != 0) return failed(error, "cannot examine", "an open file", errno);
    size = static_cast<uint64_t>(st.st_size);
    return true;
  }

  // May deliver fewer than `n` bytes; with `n` above zero, `got` == 0 means the end of the file.
  bool read(Handle h, void* bytes, size_t n, size_t& got, std::string& error) override {
    ssize_t r;
    do r = ::read(h, bytes, n); while (r < 0 && errno == EINTR);
    if (r < 0) return failed(error, "cannot read", "an open file", errno);
    got = static_cast<size_t>(r);
    return true;
  }

  bool createExclusive(const std::string& path, Handle& h, bool& exists, std::string& error) override {
    exists = false;
    int fd;
    // O_EXCL makes the test for the name and the creation one step, so two writers cannot both get
    // the same file.
    do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      // Lets the caller tell a taken name, worth another try under a new one, from other failures.
      exists = errno == EEXIST;
      return failed(error, "cannot create", path, errno);
    }
    h = fd;
    return true;
  }

  bool write(Handle h, const void* bytes, size_t n, std::string& error) override {
    const char* p = static_cast<const char*>(bytes);
    // The system may take only part: of 10 bytes with 4 written, `p` moves on by 4 and 6 remain.
    // Zero bytes succeed without a call.
    while (n) {
      ssize_t w = ::write(h, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        return failed(error, "cannot write", "a new file", errno);
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

  bool sync(Handle h, std::string& error) override {
    if (::fsync(h) != 0) return failed(error, "cannot flush", "a new file", errno);
    return true;
  }

  bool close(Handle h, std::string& error) override {
    // Not retried on EINTR: the descriptor is gone either way on Linux.
    if (::close(h) != 0) return failed(error, "cannot close", "a file", errno);
    return true;
  }

  // An existing `to` is replaced in one step, so a reader finds either the old file or the new.
  bool rename(const std::string& from, const std::string& to, std::string& error) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return failed(error, "cannot rename " + from + " to", to, errno);
    return true;
  }

  bool remove(const std::string& path, std::string& error) override {
    if (::unlink(path.c_str()) != 0) return failed(error, "cannot remove", path, errno);
    return true;
  }

  // A rename changes the directory, not the file, so syncing the file alone does not make the new
  // name last.
  bool syncDirectory(const std::string& dir, std::string& error) override {
    int fd;
    do fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); while (fd < 0 && errno == EINTR);
    if (fd < 0) return failed(error, "cannot open the directory", dir, errno);
    bool ok = ::fsync(fd) == 0;
    int err = errno;
    ::close(fd);
    if (!ok) return failed(error, "cannot flush the directory", dir, err);
    return true;
  }
};

}  // namespace

PlatformFileOps& PlatformFileOps::system() {
  // Built on the first call, which C++ makes thread-safe, and shared by all callers.
  static PosixFileOps ops;
  return ops;
}
