/*
 * Implements what the platform layer can do without calling the system directly: switching the
 * current instance, path text, and creating files and directories under unique names. The two
 * creators draw from uniqueNumber() and try the virtual creation call until a name is free, so an
 * installed implementation sees each attempt. The only shared state is the atomic pointer to the
 * current instance.
 */
#include <kestrelmodel/host/Platform/Platform.h>

#include <atomic>
#include <cstdio>

namespace {
std::atomic<Platform*> currentPlatform{nullptr};  // null: the system default

// The first `n` UTF-8 characters of `s` (a character is a lead byte and the
// continuation bytes after it).
std::string firstCharacters(const std::string& s, size_t n) {
  size_t end = 0, seen = 0;
  while (end < s.size()) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. For "aéb" and n = 2,
    // the two bytes of "é" count once and the loop stops at "b", so no character is cut in half.
    if ((static_cast<unsigned char>(s[end]) & 0xC0) != 0x80 && seen++ == n) break;
    ++end;
  }
  return s.substr(0, end);
}
}  // namespace

Platform& Platform::current() {
  Platform* p = currentPlatform.load(std::memory_order_acquire);
  return p ? *p : systemDefault();
}

Platform* Platform::setCurrent(Platform* platform) {
  Platform* old = currentPlatform.exchange(platform, std::memory_order_acq_rel);
  // Never answers null, so the result can be handed back to setCurrent() to restore the previous
  // instance.
  return old ? old : &systemDefault();
}

std::string Platform::nativePath(std::string_view path) {
  std::string s(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string Platform::directoryOf(const std::string& path) {
  // Looks for '/' only, so a path with '\' must go through nativePath() first. "a/b" gives "a",
  // and "/b" gives "/".
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string Platform::tempFileName(const std::string& dir, const std::string& prefix, char separator, uint32_t number) {
  char hex[16];
  // A 32-bit number needs at most 8 digits, which fits the buffer. With dir "/tmp", separator '/',
  // prefix "report" and number 31, the name is "/tmp/rep1F.tmp".
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(number));
  std::string name = dir;
  if (!name.empty() && !isSeparator(name.back())) name += separator;
  name += firstCharacters(prefix, 3);
  name += hex;
  name += ".tmp";
  return name;
}

uint32_t Platform::createUniqueTempFile(const std::string& dir, const std::string& prefix, char separator,
                                        std::string& out) {
  if (dir.empty()) return 0;
  // A separator in the prefix would put the file outside `dir`.
  for (char c : firstCharacters(prefix, 3))
    if (isSeparator(c) || c == '\0') return 0;
  for (int attempt = 0; attempt < kMaxUniqueAttempts; ++attempt) {
    uint32_t n = uniqueNumber();
    // 0 is the failure answer, so it cannot name a file; drawing it uses up an attempt.
    if (n == 0) continue;
    std::string name = tempFileName(dir, prefix, separator, n);
    Handle h = kNoHandle;
    // Creation itself tests whether the name is free; a separate check beforehand would let
    // another process take the name in between.
    PlatformResult r = createExclusive(name, 0600, h);
    if (r) {
      (void)close(h);
      out = std::move(name);
      return n;
    }
    if (r.code != kExists) return 0;  // refused: another number would not help
  }
  return 0;
}

PlatformResult Platform::makeUniqueDirectory(const std::string& parent, const std::string& prefix, std::string& out) {
  std::string base = parent;
  if (!base.empty() && !isSeparator(base.back())) base += '/';
  PlatformResult r;
  for (int attempt = 0; attempt < kMaxUniqueAttempts; ++attempt) {
    char hex[16];
    // Padded to eight digits, unlike the temporary file names: 31 becomes "0000001F".
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(uniqueNumber()));
    std::string name = base + prefix + hex;
    r = makeDirectory(name);
    if (r) {
      out = std::move(name);
      return r;
    }
    // Only a taken name is worth another number; other errors are returned at once with the
    // system's own text.
    if (r.code != kExists) return r;
  }
  return PlatformResult::failure(
      kExists, "no unique directory name in " + parent + " after " + std::to_string(kMaxUniqueAttempts) + " tries");
}
