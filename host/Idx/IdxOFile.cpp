#include "Idx/IdxOFile.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "Idx/IdxCrc32c.h"
#include "Idx/IdxFormat.h"
#include "Idx/IdxObject.h"
#include "RW/RWStream.h"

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

std::string IdxOFile::finish(uint16_t major, uint16_t minor, uint64_t entryCount) {
  using namespace idxformat;
  assert(open_.empty() && "IdxOFile::finish with a frame open");
  size_t blocks = (body_.size() + kMaxBlockPayload - 1) / kMaxBlockPayload;
  std::string out;
  out.resize(kHeaderSize + blocks * kBlockOverhead + body_.size() + kTrailerSize);
  auto* p = reinterpret_cast<unsigned char*>(out.data());

  for (int i = 0; i < 4; ++i) p[i] = kMagic[i];
  putU16(p + 4, major);
  putU16(p + 6, minor);
  putU32(p + 8, idxCrc32c(p, 8));
  p += kHeaderSize;

  const auto* body = reinterpret_cast<const unsigned char*>(body_.data());
  for (size_t b = 0, at = 0; b < blocks; ++b) {
    size_t length = std::min(kMaxBlockPayload, body_.size() - at);
    // The block's index enters its checksum, so blocks swapped or repeated
    // are caught too.
    unsigned char prefix[8];
    putU32(prefix, static_cast<uint32_t>(b));
    putU32(prefix + 4, static_cast<uint32_t>(length));
    std::memcpy(p, prefix + 4, 4);
    std::memcpy(p + 4, body + at, length);
    putU32(p + 4 + length, idxCrc32cExtend(idxCrc32c(prefix, 8), body + at, length));
    p += kBlockOverhead + length;
    at += length;
  }

  putU32(p, 0);
  putU64(p + 4, entryCount);
  putU64(p + 12, body_.size());
  putU32(p + 20, idxCrc32c(p, 20));

  body_.clear();
  return out;
}
