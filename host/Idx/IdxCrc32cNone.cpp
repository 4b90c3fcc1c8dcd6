// Processors without CRC-32C instructions of their own: the tables serve.
#include <kestrelmodel/host/Idx/IdxCrc32cHardware.h>

bool idxCrc32cHardwareAvailable() { return false; }

uint32_t idxCrc32cHardware(uint32_t state, const unsigned char*, size_t) { return state; }
