#include <kestrelmodel/host/Platform/PlatformFile.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>

namespace {

PlatformFileOps* currentOps = nullptr;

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
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(v));
  return path + ".tmp." + hex;
}

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

PlatformFileOps& PlatformFileOps::current() { return currentOps ? *currentOps : system(); }
void PlatformFileOps::setCurrent(PlatformFileOps* ops) { currentOps = ops; }

const char* platformFileStepName(PlatformFileStep step) {
  static const char* names[kPlatformFileStepCount] = {"openForReading", "fileSize", "read",  "createExclusive",
                                                      "write",          "sync",     "close", "rename",
                                                      "remove",         "syncDirectory"};
  return names[static_cast<int>(step)];
}

bool platformReadWholeFile(const std::string& path, std::string& out, std::string& error, PlatformFileOps& ops) {
  out.clear();
  PlatformFileOps::Handle h;
  if (!ops.openForReading(path, h, error)) return false;
  uint64_t size = 0;
  bool ok = ops.fileSize(h, size, error);
  if (ok) {
    // Read straight into the string. The size is a hint: the file may grow
    // or shrink while it is read, so reading goes on to the end.
    size_t have = 0;
    out.resize(static_cast<size_t>(size) + 1);  // one more: the end is seen without growing
    for (;;) {
      if (have == out.size()) out.resize(out.size() * 2);
      size_t got = 0;
      if (!ops.read(h, out.data() + have, out.size() - have, got, error)) { ok = false; break; }
      if (got == 0) break;
      have += got;
    }
    out.resize(have);
  }
  std::string closeError;
  if (!ops.close(h, closeError) && ok) {
    ok = false;
    error = closeError;
  }
  if (!ok) out.clear();
  return ok;
}

bool platformWriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error,
                                 PlatformFileOps& ops) {
  std::string temp;
  PlatformFileOps::Handle h = -1;
  bool created = false;
  for (int attempt = 0; attempt < 100 && !created; ++attempt) {
    temp = siblingTempName(path);
    bool exists = false;
    if (ops.createExclusive(temp, h, exists, error)) created = true;
    else if (!exists) {
      error = "cannot replace " + path + ", the old contents are kept: " + error;
      return false;
    }
  }
  if (!created) {
    error = "no unique name for a new file beside " + path + " after 100 tries";
    return false;
  }

  // Until the rename, a failure removes the new file and leaves the old one.
  auto abandon = [&](bool closeFirst) {
    error = "cannot replace " + path + ", the old contents are kept: " + error;
    std::string ignored;
    if (closeFirst) ops.close(h, ignored);
    ops.remove(temp, ignored);
    return false;
  };
  if (!ops.write(h, bytes.data(), bytes.size(), error)) return abandon(true);
  if (!ops.sync(h, error)) return abandon(true);
  if (!ops.close(h, error)) return abandon(false);
  if (!ops.rename(temp, path, error)) return abandon(false);
  if (!ops.syncDirectory(directoryOf(path), error)) {
    error = "the new contents of " + path + " are in place but may not survive a crash: " + error;
    return false;
  }
  return true;
}

// --- PlatformFaultyFileOps ---

void PlatformFaultyFileOps::failAt(PlatformFileStep step, int nth) {
  armedStep_ = step;
  armedAt_ = nth > 0 ? calls_[static_cast<int>(step)] + nth : 0;
  fired_ = false;
}

void PlatformFaultyFileOps::reset() {
  for (int& c : calls_) c = 0;
  armedAt_ = 0;
  fired_ = false;
}

bool PlatformFaultyFileOps::faultHere(PlatformFileStep step, std::string& error) {
  int n = ++calls_[static_cast<int>(step)];
  if (armedAt_ == 0 || step != armedStep_ || n != armedAt_) return false;
  fired_ = true;
  error = std::string("injected fault in ") + platformFileStepName(step);
  return true;
}

bool PlatformFaultyFileOps::openForReading(const std::string& path, Handle& h, std::string& error) {
  return !faultHere(PlatformFileStep::openForReading, error) && target_.openForReading(path, h, error);
}
bool PlatformFaultyFileOps::fileSize(Handle h, uint64_t& size, std::string& error) {
  return !faultHere(PlatformFileStep::fileSize, error) && target_.fileSize(h, size, error);
}
bool PlatformFaultyFileOps::read(Handle h, void* bytes, size_t n, size_t& got, std::string& error) {
  return !faultHere(PlatformFileStep::read, error) && target_.read(h, bytes, n, got, error);
}
bool PlatformFaultyFileOps::createExclusive(const std::string& path, Handle& h, bool& exists, std::string& error) {
  exists = false;
  return !faultHere(PlatformFileStep::createExclusive, error) && target_.createExclusive(path, h, exists, error);
}
bool PlatformFaultyFileOps::write(Handle h, const void* bytes, size_t n, std::string& error) {
  if (faultHere(PlatformFileStep::write, error)) {
    std::string ignored;
    target_.write(h, bytes, n / 2, ignored);
    return false;
  }
  return target_.write(h, bytes, n, error);
}
bool PlatformFaultyFileOps::sync(Handle h, std::string& error) {
  return !faultHere(PlatformFileStep::sync, error) && target_.sync(h, error);
}
bool PlatformFaultyFileOps::close(Handle h, std::string& error) {
  if (faultHere(PlatformFileStep::close, error)) {
    std::string ignored;
    target_.close(h, ignored);
    return false;
  }
  return target_.close(h, error);
}
bool PlatformFaultyFileOps::rename(const std::string& from, const std::string& to, std::string& error) {
  return !faultHere(PlatformFileStep::rename, error) && target_.rename(from, to, error);
}
bool PlatformFaultyFileOps::remove(const std::string& path, std::string& error) {
  return !faultHere(PlatformFileStep::remove, error) && target_.remove(path, error);
}
bool PlatformFaultyFileOps::syncDirectory(const std::string& dir, std::string& error) {
  return !faultHere(PlatformFileStep::syncDirectory, error) && target_.syncDirectory(dir, error);
}
