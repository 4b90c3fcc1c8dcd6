// The processor's own CRC-32C instructions, where it has them; chosen by
// CMake per processor (IdxCrc32cX86.cpp, IdxCrc32cNone.cpp). Internal to
// IdxCrc32c.cpp.
#ifndef KV_HOST_IDX_IDXCRC32CHARDWARE_H
#define KV_HOST_IDX_IDXCRC32CHARDWARE_H

#include <cstddef>
#include <cstdint>

// Whether idxCrc32cHardware may be called on this machine.
bool idxCrc32cHardwareAvailable();
// Folds n bytes into `state` (the CRC register: the value's complement).
uint32_t idxCrc32cHardware(uint32_t state, const unsigned char* bytes, size_t n);

#endif
