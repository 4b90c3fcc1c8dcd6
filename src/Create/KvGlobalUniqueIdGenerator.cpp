/*
 * Draws two 64-bit numbers per id, lays them out as 16 bytes and then overwrites the six bits that
 * the UUID format fixes.
 */
#include <kestrelmodel/Create/KvGlobalUniqueIdGenerator.h>

#include <array>

namespace {
std::mt19937_64 seededFromDevice() {
  std::random_device device;
  std::array<std::random_device::result_type, 8> words;
  for (auto& w : words) w = device();
  std::seed_seq seq(words.begin(), words.end());
  return std::mt19937_64(seq);
}
}  // namespace

KvGlobalUniqueIdGenerator::KvGlobalUniqueIdGenerator() : engine_(seededFromDevice()) {}

KvGlobalUniqueIdGenerator::KvGlobalUniqueIdGenerator(uint64_t seed) : engine_(seed) {}

ApiGlobalUniqueId KvGlobalUniqueIdGenerator::next() {
  ApiGlobalUniqueId id;
  for (size_t half = 0; half < 2; ++half) {
    uint64_t r = engine_();
    // Lowest byte first: r = 0x1122334455667788 puts 0x88 at j = 0 and 0x11 at j = 7.
    for (size_t j = 0; j < 8; ++j) id.bytes[half * 8 + j] = static_cast<uint8_t>(r >> (8 * j));
  }
  // Keeps the low four bits: 0xab becomes 0x4b.
  id.bytes[6] = static_cast<uint8_t>((id.bytes[6] & 0x0f) | 0x40);  // version 4
  id.bytes[8] = static_cast<uint8_t>((id.bytes[8] & 0x3f) | 0x80);  // variant 10
  return id;
}
