// Narrow text. The narrow encoding of this system is UTF-8.
#ifndef KV_HOST_RW_RWCLASSICCSTRING_H
#define KV_HOST_RW_RWCLASSICCSTRING_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cstddef>
#include <string>
#include <string_view>

class KVHOST_API RWClassicCString {
 public:
  RWClassicCString() = default;
  RWClassicCString(const char* s) : s_(s ? s : "") {}  // NOLINT: implicit, as literals are common
  RWClassicCString(std::string s) : s_(std::move(s)) {}  // NOLINT
  RWClassicCString(std::string_view s) : s_(s) {}        // NOLINT

  size_t length() const { return s_.size(); }
  bool isNull() const { return s_.empty(); }
  const char* data() const { return s_.c_str(); }
  const std::string& str() const { return s_; }
  char operator[](size_t i) const { return s_[i]; }

  // True when every byte is below 0x80.
  bool isAscii() const;
  // Lower-cases the ASCII letters in place (other bytes are left as they are).
  void toLower();
  // Position of the last `c`, or npos.
  size_t last(char c) const { return s_.rfind(c); }
  size_t first(char c) const { return s_.find(c); }
  RWClassicCString substr(size_t pos, size_t n = npos) const { return RWClassicCString(s_.substr(pos, n)); }
  RWClassicCString& append(std::string_view s) { s_.append(s); return *this; }
  RWClassicCString& operator+=(std::string_view s) { s_.append(s); return *this; }

  friend bool operator==(const RWClassicCString& a, const RWClassicCString& b) { return a.s_ == b.s_; }
  friend bool operator==(const RWClassicCString& a, const char* b) { return a.s_ == (b ? b : ""); }
  friend bool operator<(const RWClassicCString& a, const RWClassicCString& b) { return a.s_ < b.s_; }

  static constexpr size_t npos = std::string::npos;

 private:
  std::string s_;
};

#endif
