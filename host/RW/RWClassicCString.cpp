#include <kestrelmodel/host/RW/RWClassicCString.h>

#include <cstdint>
#include <cstring>

bool RWClassicCString::isAscii() const {
  // Eight bytes at a time: names are checked at every creation.
  const char* p = s_.data();
  const size_t n = s_.size();
  uint64_t word = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    word |= w;
  }
  for (; i < n; ++i) word |= static_cast<unsigned char>(p[i]);
  return !(word & 0x8080808080808080ull);
}

void RWClassicCString::toLower() {
  for (char& c : s_)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}
