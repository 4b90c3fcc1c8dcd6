/*
 * Encodes and decodes LEB128 varints, and copies raw bytes from memory, failing the stream on a
 * short read.
 */
#include <kestrelmodel/host/RW/RWStream.h>

#include <cstring>

void RWvostream::putVarint(uint64_t v) {
  // At seven bits a byte, 64 bits need ten; 300 becomes AC 02.
  uint8_t buf[10];
  size_t n = 0;
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    buf[n++] = static_cast<uint8_t>(b | (v ? 0x80 : 0));
  } while (v);
  put(buf, n);
}

bool RWvistream::getLongVarint(uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 70; shift += 7) {
    uint8_t b;
    if (!getByte(b)) return false;
    // The tenth byte has room for bit 63 alone.
    if (shift == 63 && (b & 0x7E)) break;  // would overflow 64 bits
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  setFail();
  return false;
}

bool RWByteIStream::get(void* bytes, size_t n) {
  if (!good() || n > remaining()) {
    setFail();
    return false;
  }
  if (n) std::memcpy(bytes, cur_, n);
  cur_ += n;
  return true;
}
