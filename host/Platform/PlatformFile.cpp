#include <kestrelmodel/host/Platform/PlatformFile.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <new>
#include <random>
#include <system_error>
#include <thread>

namespace {

constexpr const char* kTempInfix = ".tmp.";
constexpr size_t kTempDigits = 16;

// A name for the new file beside `path` that no earlier call of this process
// made; another process's names differ by the random part.
std::string siblingTempName(const std::string& path) {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = [] {
    std::random_device rd;
    return (uint64_t{rd()} << 32) ^ rd() ^
           static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }();
  uint64_t v = seed + 0x9E3779B97F4A7C15ull * ++counter;
  v ^= v >> 31;
  char hex[kTempDigits + 1];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(v));
  return path + kTempInfix + hex;
}

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

PlatformResult prefixed(PlatformResult r, const std::string& prefix) {
  r.text = prefix + r.text;
  return r;
}

// The stale files beside `path`; removes them when `remove` is set.
std::vector<PlatformStaleFile> staleTempFiles(const std::string& path, bool remove, Platform& platform) {
  std::vector<PlatformStaleFile> found;
  std::string native = Platform::nativePath(path);
  std::string dir = Platform::directoryOf(native), base = baseName(native);
  std::vector<std::string> names;
  if (!platform.listDirectory(dir, names)) return found;  // not listable: nothing to see
  for (const std::string& name : names) {
    if (!platformIsTempNameOf(name, base)) continue;
    std::string candidate = dir + "/" + name;
    Platform::Handle h = Platform::kNoHandle;
    if (!platform.openForReading(candidate, h)) continue;  // not ours to judge
    PlatformFileInfo info;
    bool gone = platform.handleInfo(h, info) && platform.tryLock(h);  // a live writer holds its lock
    if (gone && remove && !platform.deleteFile(candidate)) gone = false;
    (void)platform.close(h);
    if (gone) found.push_back(PlatformStaleFile{candidate, info.size});
  }
  return found;
}

}  // namespace

bool platformIsTempNameOf(const std::string& name, const std::string& base) {
  std::string prefix = base + kTempInfix;
  if (name.size() != prefix.size() + kTempDigits || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::vector<PlatformStaleFile> platformStaleTempFiles(const std::string& path, Platform& platform) {
  return staleTempFiles(path, false, platform);
}

std::vector<PlatformStaleFile> platformRemoveStaleTempFiles(const std::string& path, Platform& platform) {
  return staleTempFiles(path, true, platform);
}

PlatformResult platformReadAll(Platform::Handle h, uint64_t sizeHint, std::string& out, Platform& platform) {
  out.clear();
  try {
    // Read straight into the string; one byte more than the hint, so the end
    // is seen without growing.
    size_t have = 0;
    out.resize(static_cast<size_t>(sizeHint) + 1);
    for (;;) {
      if (have == out.size()) out.resize(out.size() * 2);
      size_t got = 0;
      PlatformResult r = platform.read(h, out.data() + have, out.size() - have, got);
      if (!r) {
        out.clear();
        return r;
      }
      if (got == 0) break;
      have += got;
    }
    out.resize(have);
  } catch (const std::bad_alloc&) {
    out = std::string();
    return PlatformResult::failure(
        -1, "the file of " + std::to_string(sizeHint) + " bytes is too large to be read into memory");
  }
  return {};
}

PlatformResult platformReadWholeFile(const std::string& path, std::string& out, Platform& platform) {
  out.clear();
  Platform::Handle h = Platform::kNoHandle;
  PlatformResult r = platform.openForReading(path, h);
  if (!r) return r;
  PlatformFileInfo info;
  r = platform.handleInfo(h, info);
  if (r) r = platformReadAll(h, info.size, out, platform);
  PlatformResult closed = platform.close(h);
  if (r && !closed) r = closed;
  if (!r) out.clear();
  return r;
}

PlatformResult platformWriteFileAtomically(const std::string& path, std::string_view bytes,
                                           const PlatformWriteOptions& options, Platform& platform) {
  PlatformAtomicFile file(platform);
  if (PlatformResult r = file.create(path, options); !r) return r;
  if (PlatformResult r = file.write(bytes); !r) return r;
  return file.commit();
}

namespace {

// The old file, held open across the rename that replaces it, so that the
// system frees its contents when the hold ends rather than inside the
// rename (tens of milliseconds for a file of many megabytes), and the hold
// ended on a thread of its own once the new file is in place. Only with
// the system's own platform, whose handles outlive any caller, and where
// an open file may be renamed over.
class OldContents {
 public:
  OldContents(Platform& platform, const std::string& path, bool replacing) {
#ifndef _WIN32
    if (replacing && &platform == &Platform::systemDefault() && !platform.openForReading(path, handle_))
      handle_ = Platform::kNoHandle;
#else
    (void)platform, (void)path, (void)replacing;
#endif
  }
  ~OldContents() {
    if (handle_ != Platform::kNoHandle) (void)Platform::systemDefault().close(handle_);
  }
  OldContents(const OldContents&) = delete;
  OldContents& operator=(const OldContents&) = delete;
  void letGoInBackground() {
    if (handle_ == Platform::kNoHandle) return;
    try {
      std::thread([h = handle_] { (void)Platform::systemDefault().close(h); }).detach();
      handle_ = Platform::kNoHandle;
    } catch (const std::system_error&) {
      // No thread: let go here.
    }
  }

 private:
  Platform::Handle handle_ = Platform::kNoHandle;
};

}  // namespace

// The writing thread: buffers to write in order, and those written.
struct PlatformAtomicFile::Writer {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;   // to write
  std::vector<std::string> spare;  // written, to be filled again
  PlatformResult failure;          // the first failed write
  bool busy = false, stop = false;
  std::thread thread;
};

PlatformAtomicFile::PlatformAtomicFile(Platform& platform) : platform_(platform) {}

PlatformAtomicFile::~PlatformAtomicFile() { abandon(); }

PlatformResult PlatformAtomicFile::create(const std::string& path, const PlatformWriteOptions& options) {
  path_ = path;
  options_ = options;
  const std::string kept = "cannot replace " + path + ", the old contents are kept: ";
  // The file as the user left it: its mode, owner and group carry over; a
  // file made read-only is not written.
  PlatformFileInfo old;
  PlatformResult r = platform_.fileInfo(path, old);
  bool exists = r.ok();
  if (!exists && r.code != Platform::kNotFound) return prefixed(r, kept);
  if (exists && options.mustCreate)
    return PlatformResult::failure(Platform::kExists, "cannot make " + path + ": it exists already");
  if (exists) {
    if (!old.isRegular()) return PlatformResult::failure(Platform::kNotRegular, kept + "it is not a regular file");
    if ((old.mode & 0222) == 0) return PlatformResult::failure(Platform::kNoAccess, kept + "the file is read-only");
    if (PlatformResult w = platform_.mayWrite(path); !w) return prefixed(w, kept);
  }

  // Files left by writers that were killed go first (the caller holds the
  // file's lock, so no writer of ours is at work meanwhile).
  (void)platformRemoveStaleTempFiles(path, platform_);

  for (int attempt = 0; attempt < Platform::kMaxUniqueAttempts && !created_; ++attempt) {
    temp_ = siblingTempName(path);
    // A new file gets the usual mode of new files (0666 less the umask); a
    // replacement starts private and takes the old mode below.
    r = platform_.createExclusive(temp_, exists ? 0600 : 0666, handle_);
    if (r)
      created_ = open_ = true;
    else if (r.code != Platform::kExists)
      return prefixed(r, kept);
  }
  if (!created_)
    return PlatformResult::failure(Platform::kExists, "no unique name for a new file beside " + path + " after " +
                                                          std::to_string(Platform::kMaxUniqueAttempts) + " tries");

  // The lock tells stale files from live ones; a system without locks
  // still writes.
  (void)platform_.tryLock(handle_);
  if (exists) {
    if (r = platform_.setMode(handle_, old.mode); !r) return fail(r);
    // Another owner is kept where the process may give files away (root);
    // elsewhere the file becomes the writer's, as any new file would.
    (void)platform_.setOwner(handle_, old.owner, old.group);
  }
  return {};
}

PlatformResult PlatformAtomicFile::fail(PlatformResult failure) {
  abandon();
  return prefixed(std::move(failure), options_.mustCreate ? "cannot make " + path_ + ": "
                                                          : "cannot replace " + path_ + ", the old contents are kept: ");
}

void PlatformAtomicFile::abandon() {
  // Until the rename, a failure removes the new file and leaves the old one.
  stopWriter();
  if (open_) (void)platform_.close(handle_);
  open_ = false;
  if (created_) (void)platform_.deleteFile(temp_);
  created_ = false;
}

void PlatformAtomicFile::stopWriter() {
  if (!writer_) return;
  {
    std::lock_guard<std::mutex> lock(writer_->mutex);
    writer_->stop = true;
  }
  writer_->changed.notify_all();
  writer_->thread.join();
  writer_.reset();
}

PlatformResult PlatformAtomicFile::drain() {
  if (syncFailure_) return *syncFailure_;
  if (!writer_) return {};
  std::unique_lock<std::mutex> lock(writer_->mutex);
  writer_->changed.wait(lock, [w = writer_.get()] { return w->queue.empty() && !w->busy; });
  return writer_->failure;
}

PlatformResult PlatformAtomicFile::write(std::string_view bytes) {
  if (!created_) return PlatformResult::failure(-1, "no new file to write");
  // After what the thread has still to write.
  if (PlatformResult r = drain(); !r) return fail(r);
  if (PlatformResult r = platform_.write(handle_, bytes.data(), bytes.size()); !r) return fail(r);
  return {};
}

std::string PlatformAtomicFile::writeInBackground(std::string bytes) {
  if (!writer_ && !startWriter()) {
    // No thread to be had: written here, a failure kept for the commit.
    if (!syncFailure_ && created_) {
      PlatformResult r = platform_.write(handle_, bytes.data(), bytes.size());
      if (!r) syncFailure_ = std::make_unique<PlatformResult>(std::move(r));
    }
    bytes.clear();
    return bytes;
  }
  std::string spare;
  {
    std::unique_lock<std::mutex> lock(writer_->mutex);
    writer_->queue.push_back(std::move(bytes));
    // At most a few buffers wait: the caller makes bytes faster than they are
    // written only up to a bound.
    writer_->changed.wait(lock, [w = writer_.get()] { return w->queue.size() < 3 || !w->failure.ok(); });
    if (!writer_->spare.empty()) {
      spare = std::move(writer_->spare.back());
      writer_->spare.pop_back();
    }
  }
  writer_->changed.notify_all();
  return spare;
}

bool PlatformAtomicFile::startWriter() {
  auto writer = std::make_unique<Writer>();
  try {
    writer->thread = std::thread([w = writer.get(), this] {
      std::unique_lock<std::mutex> lock(w->mutex);
      for (;;) {
        w->changed.wait(lock, [w] { return w->stop || !w->queue.empty(); });
        if (w->queue.empty()) return;  // stopped, all written
        std::string next = std::move(w->queue.front());
        w->queue.pop_front();
        w->busy = true;
        bool write = w->failure.ok() && !w->stop;
        lock.unlock();
        PlatformResult r = write ? platform_.write(handle_, next.data(), next.size()) : PlatformResult{};
        if (write && r) platform_.startFlush(handle_);  // the device works while the next bytes come
        lock.lock();
        w->busy = false;
        if (!r && w->failure.ok()) w->failure = std::move(r);
        next.clear();
        w->spare.push_back(std::move(next));
        w->changed.notify_all();
      }
    });
  } catch (const std::system_error&) {
    return false;
  }
  writer_ = std::move(writer);
  return true;
}

bool PlatformAtomicFile::failed() const {
  if (syncFailure_) return true;
  if (!writer_) return false;
  std::lock_guard<std::mutex> lock(writer_->mutex);
  return !writer_->failure.ok();
}

PlatformResult PlatformAtomicFile::commit() {
  if (!created_) return PlatformResult::failure(-1, "no new file to put in place");
  if (PlatformResult r = drain(); !r) return fail(r);
  stopWriter();
  PlatformResult r;
  if (r = platform_.sync(handle_); !r) return fail(r);
  OldContents old(platform_, path_, !options_.mustCreate);
  // Renamed while still open and locked, so that no one takes it for stale.
  r = options_.mustCreate ? platform_.renameNoReplace(temp_, path_) : platform_.rename(temp_, path_);
  if (!r) return fail(r);
  created_ = false;  // in place
  const std::string inPlace = "the new contents of " + path_ + " are in place but may not survive a crash: ";
  open_ = false;
  PlatformResult closed = platform_.close(handle_);
  if (!closed) return prefixed(closed, inPlace);
  if (r = platform_.syncDirectory(Platform::directoryOf(Platform::nativePath(path_))); !r) return prefixed(r, inPlace);
  old.letGoInBackground();
  return {};
}
