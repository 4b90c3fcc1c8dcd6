// CRC-32C with the SSE4.2 crc32 instruction, when the processor has it.
//
// The instruction takes three cycles to give its result but can start one
// every cycle: long inputs are folded in three lanes at once, each lane a
// run of kLane bytes, and the lanes joined. The CRC register is linear: the
// state after A then B is shift(state after A, |B|) ^ (the state after B from
// 0), where shift folds in |B| zero bytes; shifting by kLane bytes is one
// table look-up per byte of the register.
#include <nmmintrin.h>

#include <array>
#include <cstring>

#include <kestrelmodel/host/Idx/IdxCrc32cHardware.h>

namespace {

constexpr size_t kLane = 4096;

__attribute__((target("sse4.2"))) uint32_t serial(uint32_t state, const unsigned char* p, size_t n) {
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

// shift[k][b]: the register b << 8k after kLane zero bytes.
struct LaneShift {
  std::array<std::array<uint32_t, 256>, 4> shift{};
  LaneShift() {
    static const unsigned char zeros[kLane] = {};
    uint32_t bit[32];
    for (int i = 0; i < 32; ++i) bit[i] = serial(uint32_t{1} << i, zeros, kLane);
    for (int k = 0; k < 4; ++k)
      for (uint32_t b = 0; b < 256; ++b) {
        uint32_t v = 0;
        for (int i = 0; i < 8; ++i)
          if (b >> i & 1) v ^= bit[8 * k + i];
        shift[k][b] = v;
      }
  }
  uint32_t operator()(uint32_t s) const {
    return shift[0][s & 0xFF] ^ shift[1][(s >> 8) & 0xFF] ^ shift[2][(s >> 16) & 0xFF] ^ shift[3][s >> 24];
  }
};

}  // namespace

bool idxCrc32cHardwareAvailable() {
  static const bool available = __builtin_cpu_supports("sse4.2");
  return available;
}

__attribute__((target("sse4.2"))) uint32_t idxCrc32cHardware(uint32_t state, const unsigned char* p, size_t n) {
  if (n >= 3 * kLane) {
    static const LaneShift shift;
    for (; n >= 3 * kLane; n -= 3 * kLane, p += 3 * kLane) {
      uint64_t a = state, b = 0, c = 0;
      for (size_t i = 0; i < kLane; i += 8) {
        uint64_t va, vb, vc;
        std::memcpy(&va, p + i, 8);
        std::memcpy(&vb, p + kLane + i, 8);
        std::memcpy(&vc, p + 2 * kLane + i, 8);
        a = _mm_crc32_u64(a, va);
        b = _mm_crc32_u64(b, vb);
        c = _mm_crc32_u64(c, vc);
      }
      state = shift(shift(static_cast<uint32_t>(a)) ^ static_cast<uint32_t>(b)) ^ static_cast<uint32_t>(c);
    }
  }
  return serial(state, p, n);
}
