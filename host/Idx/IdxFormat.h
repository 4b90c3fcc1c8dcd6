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
// End marker, entry count, body length, trailer checksum: files of 1.0 and
// 1.1.
constexpr size_t kTrailerSizeWithoutGeneration = 24;
// End marker, entry count, body length, content generation, trailer
// checksum: files of 1.2 on.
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

}  // namespace idxformat

#endif
