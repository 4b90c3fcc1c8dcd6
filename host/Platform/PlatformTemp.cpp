/*
 * Keeps the process-wide choice of implementation in one atomic pointer and builds unique
 * temporary files out of the virtual operations. createUniqueTempFile draws a number, lets
 * tempFileName spell the name and leaves it to createFileExclusive to find out whether that name
 * is free, so no separate existence test can go stale. The names keep the caller's separators.
 */
#include <kestrelmodel/host/Platform/PlatformTemp.h>

#include <atomic>
#include <cstdio>

namespace {
std::atomic<PlatformTemp*> currentTemp{nullptr};  // null: the system default

// The first `n` UTF-8 characters of `s` (a character is a lead byte and the
// continuation bytes after it).
std::string firstCharacters(const std::string& s, size_t n) {
  size_t end = 0, seen = 0;
  while (end < s.size()) {
    // Stops at the lead byte of character n + 1, so no character is cut: for n = 3, "aébc" gives
    // the four bytes of "aéb".
    if ((static_cast<unsigned char>(s[end]) & 0xC0) != 0x80 && seen++ == n) break;
    ++end;
  }
  return s.substr(0, end);
}
}  // namespace

PlatformTemp& PlatformTemp::current() {
  PlatformTemp* t = currentTemp.load(std::memory_order_acquire);
  return t ? *t : systemDefault();
}

PlatformTemp* PlatformTemp::setCurrent(PlatformTemp* temp) {
  // Null stands for the default, so its address is answered instead and the caller can pass the
  // result straight back to restore it.
  PlatformTemp* old = currentTemp.exchange(temp, std::memory_order_acq_rel);
  return old ? old : &systemDefault();
}

std::string PlatformTemp::nativePath(std::string_view path) {
  std::string s(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string PlatformTemp::tempFileName(const std::string& dir, const std::string& prefix, char separator,
                                       uint32_t number) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(number));
  std::string name = dir;
  if (!name.empty() && !isSeparator(name.back())) name += separator;
  name += firstCharacters(prefix, 3);
  name += hex;
  name += ".tmp";
  return name;
}

uint32_t PlatformTemp::createUniqueTempFile(const std::string& dir, const std::string& prefix, char separator,
                                            std::string& out) {
  if (dir.empty()) return 0;
  // A separator in the prefix would put the file outside `dir`.
  for (char c : firstCharacters(prefix, 3))
    if (isSeparator(c) || c == '\0') return 0;
  for (int attempt = 0; attempt < kMaxUniqueAttempts; ++attempt) {
    uint32_t n = uniqueNumber();
    // 0 is the failure answer, so it cannot serve as a number; skipping it still uses up an
    // attempt.
    if (n == 0) continue;
    std::string name = tempFileName(dir, prefix, separator, n);
    switch (createFileExclusive(name)) {
      case Outcome::kCreated:
        out = std::move(name);
        return n;
      case Outcome::kExists:
        continue;  // taken: another number
      case Outcome::kFailed:
        return 0;
    }
  }
  return 0;
}
