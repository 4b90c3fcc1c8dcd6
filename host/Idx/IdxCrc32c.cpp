#include <kestrelmodel/host/Idx/IdxCrc32c.h>

#include <array>
#include <cstring>

#include <kestrelmodel/host/Idx/IdxCrc32cHardware.h>

namespace {

// table[k][b]: the CRC of byte b followed by k zero bytes, so that eight
// bytes can be folded in with eight independent lookups.
struct Tables {
  std::array<std::array<uint32_t, 256>, 8> t;
  constexpr Tables() : t{} {
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t c = b;
      for (int i = 0; i < 8; ++i) c = (c >> 1) ^ (0x82F63B78u & (0u - (c & 1u)));
      t[0][b] = c;
    }
    for (uint32_t b = 0; b < 256; ++b)
      for (size_t k = 1; k < 8; ++k) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  }
};

constexpr Tables kTables;

}  // namespace

uint32_t idxCrc32cExtend(uint32_t crc, const void* bytes, size_t n) {
  if (idxCrc32cHardwareAvailable()) return ~idxCrc32cHardware(~crc, static_cast<const unsigned char*>(bytes), n);
  return idxCrc32cExtendPortable(crc, bytes, n);
}

uint32_t idxCrc32cExtendPortable(uint32_t crc, const void* bytes, size_t n) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  const auto& t = kTables.t;
  uint32_t c = ~crc;
  for (; n >= 8; n -= 8, p += 8) {
    // Little-endian assembly, so the result does not depend on the host.
    uint32_t lo = (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24) ^ c;
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n; --n, ++p) c = (c >> 8) ^ t[0][(c ^ *p) & 0xFF];
  return ~c;
}
