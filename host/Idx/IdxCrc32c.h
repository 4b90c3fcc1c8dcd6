// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78), the checksum of the
// object files: the processor's crc32 instruction where it has one, else
// table-driven, eight bytes per step. No state; thread-safe.
// The check value of "123456789" is 0xE3069283.
#ifndef KV_HOST_IDX_IDXCRC32C_H
#define KV_HOST_IDX_IDXCRC32C_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cstddef>
#include <cstdint>

// Extends `crc` (the value of the bytes before, 0 to start) over `n` bytes.
KVHOST_API uint32_t idxCrc32cExtend(uint32_t crc, const void* bytes, size_t n);

// The table-driven computation alone (what serves processors without the
// instruction), so that the two can be checked against each other.
uint32_t idxCrc32cExtendPortable(uint32_t crc, const void* bytes, size_t n);

inline uint32_t idxCrc32c(const void* bytes, size_t n) { return idxCrc32cExtend(0, bytes, n); }

#endif
