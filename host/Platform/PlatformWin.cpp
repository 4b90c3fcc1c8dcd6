/*
 * Gives wide-character Windows-style calls for temporary names and file deletion on top of
 * Platform::current(). Arguments are checked and turned into UTF-8, the platform object does the
 * work, and names it answers are turned back into wide text. Both conversions refuse malformed
 * text rather than replace it, and the calls report that as 0, the same answer as for other
 * failures.
 */
#include <kestrelmodel/host/Platform/PlatformWin.h>

#include <cstring>
#include <cwchar>
#include <string>

#include <kestrelmodel/host/Platform/Platform.h>

namespace {

// UTF-8 of wide text; false for a unit that is no Unicode scalar value.
bool toUtf8(const wchar_t* w, size_t n, std::string& out) {
  out.clear();
  for (size_t i = 0; i < n; ++i) {
    auto c = static_cast<uint32_t>(w[i]);
    // Surrogates and values past 0x10FFFF have no UTF-8 form. Each unit is taken as a whole code
    // point, so surrogate pairs are not joined. As an example of the encoding below, 0x20AC
    // becomes E2 82 AC.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

// Wide text of UTF-8; false for bytes that are no well-formed UTF-8.
bool fromUtf8(const std::string& s, std::wstring& out) {
  out.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char b = p[i];
    uint32_t c;
    size_t len;
    if (b < 0x80) { c = b; len = 1; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; len = 2; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; len = 3; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; len = 4; }
    else return false;
    // A sequence cut short by the end of the text is refused here, before its continuation bytes
    // are read.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    // The smallest code point for each length, indexed by `len`. It refuses overlong forms: C0 AF
    // decodes to 0x2F, which is below 0x80.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out += static_cast<wchar_t>(c);
    i += len;
  }
  return true;
}

bool hasSeparator(const wchar_t* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (s[i] == L'/' || s[i] == L'\\') return true;
  return false;
}

}  // namespace

DWORD GetTempPathW(DWORD nBufferLength, wchar_t* buffer) {
  std::string folder;
  std::wstring wide;
  if (!Platform::current().tempFolder(folder) || !fromUtf8(folder, wide)) return 0;
  // Counts the null: "/tmp/" needs 6, so a buffer of 6 is filled and answers 5, while a buffer of
  // 5 is left alone and answers 6.
  auto needed = static_cast<DWORD>(wide.size() + 1);
  if (!buffer || nBufferLength < needed) return needed;
  std::wmemcpy(buffer, wide.c_str(), needed);
  return needed - 1;
}

UINT GetTempFileNameW(const wchar_t* dir, const wchar_t* prefix, UINT unique, wchar_t* out) {
  if (!dir || !prefix || !out || !*dir) return 0;
  size_t dirLen = std::wcslen(dir);
  size_t prefixLen = std::wcslen(prefix);
  if (prefixLen > 3) prefixLen = 3;
  if (hasSeparator(prefix, prefixLen)) return 0;
  // The longest name this can make must fit, checked before anything is
  // created: a separator, the prefix, eight hexadecimal digits, ".tmp", null.
  bool endsInSeparator = dir[dirLen - 1] == L'/' || dir[dirLen - 1] == L'\\';
  // Eight digits are counted even if the number turns out shorter. With a three-character prefix,
  // a `dir` of 243 characters without a final separator comes to exactly 260 and passes; 244 is
  // refused.
  size_t longest = dirLen + (endsInSeparator ? 0 : 1) + prefixLen + 8 + 4 + 1;
  if (longest > kPlatformMaxPath) return 0;

  std::string narrowDir, narrowPrefix, name;
  if (!toUtf8(dir, dirLen, narrowDir) || !toUtf8(prefix, prefixLen, narrowPrefix)) return 0;
  UINT number = unique;
  if (unique == 0) {
    number = Platform::current().createUniqueTempFile(narrowDir, narrowPrefix, '\\', name);
    if (number == 0) return 0;
  } else {
    // Only the name is spelled here, so a file of that name may already exist.
    name = Platform::tempFileName(narrowDir, narrowPrefix, '\\', unique);
  }
  std::wstring wide;
  if (!fromUtf8(name, wide) || wide.size() + 1 > kPlatformMaxPath) {
    // Cannot happen for a name built from wide text that fitted; the file
    // made is not left behind all the same.
    if (unique == 0) (void)Platform::current().deleteFile(name);
    return 0;
  }
  // The only write to `out`, so a failure leaves the caller's buffer as it was.
  std::wmemcpy(out, wide.c_str(), wide.size() + 1);
  return number;
}

BOOL DeleteFileW(const wchar_t* path) {
  std::string narrow;
  if (!path || !*path || !toUtf8(path, std::wcslen(path), narrow)) return 0;
  return Platform::current().deleteFile(narrow).ok() ? 1 : 0;
}
