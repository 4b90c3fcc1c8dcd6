#include <kestrelmodel/host/Idx/IdxOFile.h>

#include <algorithm>
#include <cassert>
#include <cstring>

#include <kestrelmodel/host/Idx/IdxCrc32c.h>
#include <kestrelmodel/host/Idx/IdxFormat.h>
#include <kestrelmodel/host/Idx/IdxObject.h>
#include <kestrelmodel/host/RW/RWStream.h>

namespace {

size_t encodeVarint(uint64_t v, unsigned char* out) {
  size_t n = 0;
  do {
    unsigned char b = v & 0x7F;
    v >>= 7;
    out[n++] = static_cast<unsigned char>(b | (v ? 0x80 : 0));
  } while (v);
  return n;
}

}  // namespace

void IdxOFile::putLongVarint(uint64_t v) {
  unsigned char buf[10];
  body_.append(reinterpret_cast<const char*>(buf), encodeVarint(v, buf));
}

void IdxOFile::beginRecord(uint32_t tag) {
  putVarint(uint64_t{tag} + 1);  // 0 is the end of the list
  openFrame();
}

void IdxOFile::endRecord() { closeFrame(); }

void IdxOFile::openFrame() {
  // One byte is kept for the length; most payloads are under 128 bytes, and
  // longer ones make room when the frame closes.
  open_.push_back(body_.size());
  body_.push_back('\0');
}

void IdxOFile::closeFrame() {
  assert(!open_.empty() && "IdxOFile: no frame open");
  if (open_.empty()) { failed_ = true; return; }
  size_t at = open_.back();
  open_.pop_back();
  size_t length = body_.size() - at - 1;
  unsigned char buf[10];
  size_t n = encodeVarint(length, buf);
  if (n > 1) body_.insert(at + 1, n - 1, '\0');
  body_.replace(at, n, reinterpret_cast<const char*>(buf), n);
}

IdxOFile& IdxOFile::operator<<(const IdxObject& object) {
  openFrame();
  RWByteOStream s(body_);
  object.write(s);
  if (!s.good()) failed_ = true;
  closeFrame();
  return *this;
}

std::string IdxOFile::finish(uint16_t major, uint16_t minor, uint64_t entryCount, uint64_t generation) {
  using namespace idxformat;
  assert(open_.empty() && "IdxOFile::finish with a frame open");
  // The file is made in the body's own buffer: the payloads move up, last
  // block first, to leave room for the framing in front of each.
  const size_t bodySize = body_.size();
  const size_t blocks = (bodySize + kMaxBlockPayload - 1) / kMaxBlockPayload;
  std::string out = std::move(body_);
  body_ = std::string();
  const size_t trailer = trailerSize(major, minor);
  out.resize(kHeaderSize + blocks * kBlockOverhead + bodySize + trailer);
  auto* base = reinterpret_cast<unsigned char*>(out.data());
  for (size_t b = blocks; b-- > 0;) {
    size_t at = b * kMaxBlockPayload;
    size_t length = std::min(kMaxBlockPayload, bodySize - at);
    unsigned char* block = base + kHeaderSize + b * kBlockOverhead + at;
    std::memmove(block + 4, base + at, length);
    // The block's index enters its checksum, so blocks swapped or repeated
    // are caught too.
    unsigned char prefix[8];
    putU32(prefix, static_cast<uint32_t>(b));
    putU32(prefix + 4, static_cast<uint32_t>(length));
    std::memcpy(block, prefix + 4, 4);
    putU32(block + 4 + length, idxCrc32cExtend(idxCrc32c(prefix, 8), block + 4, length));
  }

  for (int i = 0; i < 4; ++i) base[i] = kMagic[i];
  putU16(base + 4, major);
  putU16(base + 6, minor);
  putU32(base + 8, idxCrc32c(base, 8));

  unsigned char* t = base + kHeaderSize + blocks * kBlockOverhead + bodySize;
  putU32(t, 0);
  putU64(t + 4, entryCount);
  putU64(t + 12, bodySize);
  if (trailer == kTrailerSize) putU64(t + 20, generation);
  putU32(t + trailer - 4, idxCrc32c(t, trailer - 4));
  return out;
}
