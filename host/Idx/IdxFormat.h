// The fixed numbers of the object file container, shared by IdxOFile and
// IdxIFile. The layout is in docs/object-file-format.md; these values are
// frozen (a change is a new format, not a new version).
#ifndef KV_HOST_IDX_IDXFORMAT_H
#define KV_HOST_IDX_IDXFORMAT_H

#include <cstddef>
#include <cstdint>

namespace idxformat {

constexpr unsigned char kMagic[4] = {'K', 'V', 'D', 'B'};
// Magic, major, minor, header checksum.
constexpr size_t kHeaderSize = 12;
// A block's length field and checksum around its payload.
constexpr size_t kBlockOverhead = 8;
// The writer fills every block but the last to this size; the reader refuses
// larger ones.
constexpr size_t kMaxBlockPayload = 64 * 1024;
// The trailer's sizes: files of 1.0 and 1.1 have no content generation.
constexpr size_t kTrailerSizeWithoutGeneration = 24;
constexpr size_t kTrailerSize = 32;
// The trailer of a file whose header holds this version.
constexpr size_t trailerSize(uint16_t major, uint16_t minor) {
  return major > 1 || (major == 1 && minor >= 2) ? kTrailerSize : kTrailerSizeWithoutGeneration;
}

inline void putU16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void putU32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void putU64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline uint16_t getU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t getU32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t getU64(const unsigned char* p) { return uint64_t{getU32(p)} | uint64_t{getU32(p + 4)} << 32; }

// The trailer: the fields after the last block, and where each lies.
struct Trailer {
  static constexpr size_t kEndMarkerAt = 0;    // u32, always 0 (a block length of 0)
  static constexpr size_t kEntryCountAt = 4;   // u64, the number of entries in the body
  static constexpr size_t kBodyLengthAt = 12;  // u64, the sum of the blocks' payload lengths
  static constexpr size_t kGenerationAt = 20;  // u64, the content generation (1.2 on)
  // The CRC-32C of the bytes before it is the trailer's last u32.
  static constexpr size_t checksumAt(size_t size) { return size - 4; }

  uint32_t endMarker = 0;
  uint64_t entryCount = 0;
  uint64_t bodyLength = 0;
  uint64_t generation = 0;  // 0 in a trailer without one
  uint32_t checksum = 0;    // as stored

  // The `size` bytes at `p` (kTrailerSize or kTrailerSizeWithoutGeneration).
  static Trailer read(const unsigned char* p, size_t size) {
    Trailer t;
    t.endMarker = getU32(p + kEndMarkerAt);
    t.entryCount = getU64(p + kEntryCountAt);
    t.bodyLength = getU64(p + kBodyLengthAt);
    t.generation = size == kTrailerSize ? getU64(p + kGenerationAt) : 0;
    t.checksum = getU32(p + checksumAt(size));
    return t;
  }
};

}  // namespace idxformat

#endif
