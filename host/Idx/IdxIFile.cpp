#include <kestrelmodel/host/Idx/IdxIFile.h>

#include <algorithm>
#include <cstring>

#include <kestrelmodel/host/Idx/IdxCrc32c.h>
#include <kestrelmodel/host/Idx/IdxFormat.h>
#include <kestrelmodel/host/Idx/IdxObject.h>
#include <kestrelmodel/host/RW/RWStream.h>

using namespace idxformat;

namespace {

std::string at(uint64_t offset, const std::string& what) { return "byte " + std::to_string(offset) + ": " + what; }

// The smallest and largest files whose body is `body` bytes: blocks full
// but the last, or one byte each.
uint64_t smallestFile(uint64_t body, size_t trailer) {
  return kHeaderSize + trailer + body + kBlockOverhead * ((body + kMaxBlockPayload - 1) / kMaxBlockPayload);
}
uint64_t largestFile(uint64_t body, size_t trailer) { return kHeaderSize + trailer + (kBlockOverhead + 1) * body; }

}  // namespace

bool IdxIFile::readHeader(std::string_view header, uint64_t fileSize, uint16_t& major, uint16_t& minor,
                          uint64_t& errorAt, std::string& what) {
  const auto* p = reinterpret_cast<const unsigned char*>(header.data());
  errorAt = 0;
  if (fileSize < kHeaderSize || header.size() < kHeaderSize) {
    what = "the file has " + std::to_string(fileSize) + " bytes, fewer than the " + std::to_string(kHeaderSize) +
           "-byte header";
    return false;
  }
  if (std::memcmp(p, kMagic, 4) != 0) {
    what = "no object file: the magic number is wrong";
    return false;
  }
  if (getU32(p + 8) != idxCrc32c(p, 8)) {
    errorAt = 8;
    what = "header checksum mismatch";
    return false;
  }
  major = getU16(p + 4);
  minor = getU16(p + 6);
  return true;
}

bool IdxIFile::checkHeader(std::string_view header, uint64_t fileSize, uint16_t& major, uint16_t& minor,
                           std::string& error) {
  uint64_t errorAt = 0;
  std::string what;
  if (!readHeader(header, fileSize, major, minor, errorAt, what)) {
    error = at(errorAt, what);
    return false;
  }
  if (fileSize < kHeaderSize + trailerSize(major, minor)) {
    error = at(kHeaderSize, "the file ends inside the trailer (truncated)");
    return false;
  }
  return true;
}

bool IdxIFile::checkTrailer(std::string_view trailer, uint16_t major, uint16_t minor, uint64_t fileSize,
                            uint64_t& generation, std::string& error) {
  const size_t t = trailerSize(major, minor);
  const auto* p = reinterpret_cast<const unsigned char*>(trailer.data());
  const uint64_t start = fileSize - t;
  if (trailer.size() != t || fileSize < kHeaderSize + t) {
    error = at(kHeaderSize, "the file ends inside the trailer (truncated)");
    return false;
  }
  if (getU32(p + t - 4) != idxCrc32c(p, t - 4)) {
    error = at(start, "trailer checksum mismatch (the file is truncated, or something follows its end)");
    return false;
  }
  if (getU32(p) != 0) {
    error = at(start, "the trailer has no end marker");
    return false;
  }
  uint64_t body = getU64(p + 12);
  if (body > fileSize || smallestFile(body, t) > fileSize || largestFile(body, t) < fileSize) {
    error = at(start, "the trailer's body length " + std::to_string(body) + " does not fit a file of " +
                          std::to_string(fileSize) + " bytes");
    return false;
  }
  generation = t == kTrailerSize ? getU64(p + 20) : 0;
  return true;
}

bool IdxIFile::open(std::string_view bytes) {
  if (!check(bytes)) return false;
  if (blocks_.size() > 1) {
    bodyCopy_.reserve(limit_);
    for (size_t i = 0; i < blocks_.size(); ++i) {
      uint64_t end = i + 1 < blocks_.size() ? blocks_[i + 1].bodyStart : limit_;
      bodyCopy_.append(bytes.data() + blocks_[i].fileStart, end - blocks_[i].bodyStart);
    }
    body_ = bodyCopy_;
  }
  return true;
}

bool IdxIFile::openInPlace(std::string& bytes) {
  if (!check(bytes)) return false;
  if (blocks_.size() > 1) {
    // Each block's payload moves down over the framing before it; the
    // payloads keep their order, so nothing not yet moved is overwritten.
    char* base = bytes.data();
    for (size_t i = 0; i < blocks_.size(); ++i) {
      uint64_t end = i + 1 < blocks_.size() ? blocks_[i + 1].bodyStart : limit_;
      std::memmove(base + blocks_[i].bodyStart, base + blocks_[i].fileStart, end - blocks_[i].bodyStart);
    }
    body_ = std::string_view(base, limit_);
  }
  return true;
}

bool IdxIFile::check(std::string_view bytes) {
  body_ = {};
  bodyCopy_.clear();
  pos_ = limit_ = 0;
  outerLimits_.clear();
  blocks_.clear();
  major_ = minor_ = 0;
  entries_ = 0;
  generation_ = 0;
  failed_ = false;
  error_.clear();
  errorOffset_ = 0;

  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  uint16_t major = 0, minor = 0;
  uint64_t errorAt = 0;
  std::string what;
  if (!readHeader(bytes, size, major, minor, errorAt, what)) {
    failAtFile(errorAt, what);
    return false;
  }
  const size_t trailer = trailerSize(major, minor);

  // The blocks, up to the end marker. Each is checked before it is used.
  size_t at = kHeaderSize;
  uint64_t bodyLength = 0;
  for (uint32_t index = 0;; ++index) {
    if (size - at < 4) {
      failAtFile(at, "the file ends inside the blocks (truncated): no end marker");
      return false;
    }
    uint32_t length = getU32(p + at);
    if (length == 0) break;
    if (length > kMaxBlockPayload) {
      failAtFile(at, "block " + std::to_string(index) + " claims " + std::to_string(length) + " bytes, more than " +
                         std::to_string(kMaxBlockPayload));
      return false;
    }
    if (size - at - 4 < uint64_t{length} + 4) {
      failAtFile(at, "block " + std::to_string(index) + " of " + std::to_string(length) +
                         " bytes runs past the end of the file (truncated)");
      return false;
    }
    unsigned char prefix[8];
    putU32(prefix, index);
    putU32(prefix + 4, length);
    uint32_t crc = idxCrc32cExtend(idxCrc32c(prefix, 8), p + at + 4, length);
    if (getU32(p + at + 4 + length) != crc) {
      failAtFile(at, "block " + std::to_string(index) + " checksum mismatch");
      return false;
    }
    blocks_.push_back(Block{bodyLength, at + 4});
    bodyLength += length;
    at += kBlockOverhead + length;
  }

  if (size - at < trailer) {
    failAtFile(at, "the file ends inside the trailer (truncated)");
    return false;
  }
  if (getU32(p + at + trailer - 4) != idxCrc32c(p + at, trailer - 4)) {
    failAtFile(at, "trailer checksum mismatch");
    return false;
  }
  if (getU64(p + at + 12) != bodyLength) {
    failAtFile(at, "the trailer's body length " + std::to_string(getU64(p + at + 12)) + " differs from the " +
                       std::to_string(bodyLength) + " bytes of the blocks (blocks lost)");
    return false;
  }
  uint64_t entries = getU64(p + at + 4);
  if (entries > bodyLength) {  // every entry takes at least one byte
    failAtFile(at, "the trailer's entry count " + std::to_string(entries) + " cannot fit in " +
                       std::to_string(bodyLength) + " bytes");
    return false;
  }
  if (at + trailer != size) {
    failAtFile(at + trailer, std::to_string(size - at - trailer) + " bytes after the end of the file");
    return false;
  }
  generation_ = trailer == kTrailerSize ? getU64(p + at + 20) : 0;

  if (blocks_.size() == 1) body_ = bytes.substr(blocks_[0].fileStart, bodyLength);
  limit_ = static_cast<size_t>(bodyLength);
  major_ = major;
  minor_ = minor;
  entries_ = entries;
  return true;
}

bool IdxIFile::getLongVarint(uint64_t& v) {
  v = 0;
  size_t start = pos_;
  for (int shift = 0; shift < 64; shift += 7) {
    uint8_t b;
    if (!getByte(b)) return false;
    if (shift == 63 && (b & 0x7E)) break;  // beyond 64 bits
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  failAt(start, "varint longer than 64 bits");
  return false;
}

bool IdxIFile::getBytes(void* out, size_t n) {
  if (!need(n)) return false;
  if (n) std::memcpy(out, body_.data() + pos_, n);
  pos_ += n;
  return true;
}

bool IdxIFile::nextRecord(uint32_t& tag) {
  size_t start = pos_;
  uint64_t key, length;
  if (!getVarint(key)) return false;
  if (key == 0) return false;  // the end of the entry's records
  if (key - 1 > UINT32_MAX) {
    failAt(start, "record tag " + std::to_string(key - 1) + " out of range");
    return false;
  }
  if (!getVarint(length)) return false;
  if (length > remaining()) {
    failAt(start, "record " + std::to_string(key - 1) + " of " + std::to_string(length) + " bytes runs past " +
                      (inRecord() ? "its enclosing record" : "the end of the body") + " (" +
                      std::to_string(remaining()) + " bytes left)");
    return false;
  }
  tag = static_cast<uint32_t>(key - 1);
  outerLimits_.push_back(limit_);
  limit_ = pos_ + static_cast<size_t>(length);
  return true;
}

void IdxIFile::endRecord() {
  if (outerLimits_.empty()) return;
  pos_ = limit_;
  limit_ = outerLimits_.back();
  outerLimits_.pop_back();
}

IdxIFile& IdxIFile::operator>>(IdxObject& object) {
  size_t start = pos_;
  uint64_t length;
  if (!getVarint(length)) return *this;
  if (length > remaining()) {
    failAt(start, "object frame of " + std::to_string(length) + " bytes runs past " +
                      (inRecord() ? "its record" : "the end of the body") + " (" + std::to_string(remaining()) +
                      " bytes left)");
    return *this;
  }
  RWByteIStream s(body_.substr(pos_, static_cast<size_t>(length)));
  object.read(s);
  if (!s.good()) {
    failAt(pos_ + s.position(), "the object in the frame could not be read (malformed or cut short)");
    return *this;
  }
  if (s.remaining() != 0) {
    failAt(pos_ + s.position(), "the object left " + std::to_string(s.remaining()) + " bytes of its frame unread");
    return *this;
  }
  pos_ += static_cast<size_t>(length);
  return *this;
}

void IdxIFile::needFailed(size_t n) {
  if (!good()) return;
  failAt(pos_, "needs " + std::to_string(n) + " bytes, " + std::to_string(remaining()) + " left in " +
                   (inRecord() ? "the record" : "the body"));
}

void IdxIFile::failAt(size_t bodyPos, const std::string& what) { failAtFile(toFileOffset(bodyPos), what); }

void IdxIFile::failAtFile(uint64_t fileOffset, const std::string& what) {
  if (failed_) return;
  failed_ = true;
  errorOffset_ = fileOffset;
  error_ = "byte " + std::to_string(fileOffset) + ": " + what;
  limit_ = pos_;  // nothing more is handed out
}

uint64_t IdxIFile::toFileOffset(size_t bodyPos) const {
  if (blocks_.empty()) return kHeaderSize;
  auto it = std::upper_bound(blocks_.begin(), blocks_.end(), bodyPos,
                             [](size_t pos, const Block& b) { return pos < b.bodyStart; });
  const Block& b = *(it == blocks_.begin() ? it : it - 1);
  return b.fileStart + (bodyPos - b.bodyStart);
}
