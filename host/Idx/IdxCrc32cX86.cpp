// CRC-32C with the SSE4.2 crc32 instruction, when the processor has it.
#include <nmmintrin.h>

#include <cstring>

#include <kestrelmodel/host/Idx/IdxCrc32cHardware.h>

bool idxCrc32cHardwareAvailable() {
  static const bool available = __builtin_cpu_supports("sse4.2");
  return available;
}

__attribute__((target("sse4.2"))) uint32_t idxCrc32cHardware(uint32_t state, const unsigned char* p, size_t n) {
  uint64_t c = state;
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    c = _mm_crc32_u64(c, v);
  }
  uint32_t c32 = static_cast<uint32_t>(c);
  for (; n; --n, ++p) c32 = _mm_crc32_u8(c32, *p);
  return c32;
}
