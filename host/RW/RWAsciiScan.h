// Whether bytes are all ASCII (below 0x80), read eight at a time: names and
// descriptions are checked at every creation and every normalisation.
#ifndef KV_HOST_RW_RWASCIISCAN_H
#define KV_HOST_RW_RWASCIISCAN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

inline bool rwBytesAreAscii(const unsigned char* p, size_t n) {
  uint64_t any = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    any |= w;
  }
  for (; i < n; ++i) any |= p[i];
  return !(any & 0x8080808080808080ull);
}

#endif
