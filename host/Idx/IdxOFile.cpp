/*
 * Gathers a body in one growing buffer and wraps it into the container, either in place (frame(),
 * and finish() on top of it) or block by block into a sink (beginStream(), sendBlocks(),
 * endStream()). Both ways build their pieces with putHeader(), blockFraming() and putTrailer() and
 * cut at the same block size, which keeps their bytes alike. Open frames are remembered as offsets
 * into the buffer, since growing may move it; sending blocks shifts those offsets, so it has to
 * wait until no frame is open.
 */
#include <kestrelmodel/host/Idx/IdxOFile.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <new>
#include <utility>

#include <kestrelmodel/host/Idx/IdxCrc32c.h>
#include <kestrelmodel/host/Idx/IdxFormat.h>
#include <kestrelmodel/host/Idx/IdxObject.h>
#include <kestrelmodel/host/Idx/IdxSpecificObject.h>
#include <kestrelmodel/host/RW/RWClassicWString.h>
#include <kestrelmodel/host/RW/RWStream.h>

namespace {

// `out` needs room for 10 bytes, 64 bits at seven a byte. 300 becomes AC 02; 0 still gives one
// byte, as the loop runs before it tests.
size_t encodeVarint(uint64_t v, unsigned char* out) {
  size_t n = 0;
  do {
    unsigned char b = v & 0x7F;
    v >>= 7;
    out[n++] = static_cast<unsigned char>(b | (v ? 0x80 : 0));
  } while (v);
  return n;
}

// The container's pieces (docs/object-file-format.md).
void putHeader(unsigned char* h, uint16_t major, uint16_t minor) {
  using namespace idxformat;
  for (int i = 0; i < 4; ++i) h[i] = kMagic[i];
  putU16(h + 4, major);
  putU16(h + 6, minor);
  putU32(h + 8, idxCrc32c(h, 8));
}
// A block's length field and checksum. The block's index enters its
// checksum, so blocks swapped or repeated are caught too.
void blockFraming(uint32_t index, const unsigned char* payload, size_t length, unsigned char* lengthField,
                  unsigned char* checksum) {
  using namespace idxformat;
  unsigned char prefix[8];
  putU32(prefix, index);
  putU32(prefix + 4, static_cast<uint32_t>(length));
  std::memcpy(lengthField, prefix + 4, 4);
  // The index goes into the checksum but is not stored, so a reader has to count the blocks
  // itself.
  putU32(checksum, idxCrc32cExtend(idxCrc32c(prefix, 8), payload, length));
}
// The trailer at `t` (trailerSize(major, minor) bytes).
void putTrailer(unsigned char* t, uint16_t major, uint16_t minor, uint64_t entryCount, uint64_t bodySize,
                uint64_t generation) {
  using namespace idxformat;
  const size_t trailer = trailerSize(major, minor);
  putU32(t + Trailer::kEndMarkerAt, 0);
  putU64(t + Trailer::kEntryCountAt, entryCount);
  putU64(t + Trailer::kBodyLengthAt, bodySize);
  // A shorter trailer has no place for the generation, which is then dropped silently.
  if (trailer == kTrailerSize) putU64(t + Trailer::kGenerationAt, generation);
  putU32(t + Trailer::checksumAt(trailer), idxCrc32c(t, Trailer::checksumAt(trailer)));
}

// Appends to an IdxOFile: the stream that framed objects write into.
class FileStream : public RWvostream {
 public:
  explicit FileStream(IdxOFile& file) : file_(file) {}
  void put(const void* bytes, size_t n) override { file_.putBytes(bytes, n); }

 private:
  IdxOFile& file_;
};

}  // namespace

// The member initializers have already made data_ null, so the assignment's free() has nothing to
// release.
IdxOFile::IdxOFile(IdxOFile&& o) noexcept { *this = std::move(o); }

IdxOFile& IdxOFile::operator=(IdxOFile&& o) noexcept {
  if (this != &o) {
    std::free(data_);
    sink_ = std::exchange(o.sink_, nullptr);
    major_ = o.major_;
    minor_ = o.minor_;
    streamed_ = std::exchange(o.streamed_, 0);
    nextBlock_ = std::exchange(o.nextBlock_, 0);
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
    capacity_ = std::exchange(o.capacity_, 0);
    open_ = std::move(o.open_);
    // A moved-from vector has unspecified contents; clearing it leaves `o` a usable empty file.
    o.open_.clear();
    failed_ = std::exchange(o.failed_, false);
    framed_ = std::exchange(o.framed_, false);
  }
  return *this;
}

IdxOFile::~IdxOFile() { std::free(data_); }

void IdxOFile::clear() {
  size_ = 0;
  streamed_ = 0;
  open_.clear();
  failed_ = false;
  framed_ = false;
}

void IdxOFile::grow(size_t n) {
  assert(!framed_ && "IdxOFile: written after frame() without clear()");
  // Doubling keeps many small appends cheap: with 4090 of 4096 bytes used, asking for 10 more
  // gives 8192. If realloc fails, data_ still owns the old buffer.
  size_t want = std::max({size_ + n, capacity_ * 2, size_t{4096}});
  void* p = std::realloc(data_, want);
  if (!p) throw std::bad_alloc();
  data_ = static_cast<char*>(p);
  capacity_ = want;
}

void IdxOFile::beginRecord(uint32_t tag) {
  // Widened before adding, so that the largest 32-bit tag does not wrap to 0.
  putVarint(uint64_t{tag} + 1);  // 0 is the end of the list
  openFrame();
}

void IdxOFile::endRecord() { closeFrame(); }

void IdxOFile::openFrame() {
  // One byte is kept for the length; most payloads are under 128 bytes, and
  // longer ones make room when the frame closes.
  open_.push_back(size_);
  putByte(0);
}

void IdxOFile::closeFrame() {
  assert(!open_.empty() && "IdxOFile: no frame open");
  if (open_.empty()) { failed_ = true; return; }
  size_t at = open_.back();
  open_.pop_back();
  closeFrameAt(at, size_ - at - 1);
}

// Makes room for a length of n >= 2 bytes where one was kept: a payload of 300 moves up by one.
// Enclosing frames stay right, because their length bytes lie before `at` and their lengths are
// taken from size_ only when they close.
void IdxOFile::closeLongFrameAt(size_t at, size_t length) {
  unsigned char buf[10];
  size_t n = encodeVarint(length, buf);
  room(n - 1);
  std::memmove(data_ + at + n, data_ + at + 1, length);
  std::memcpy(data_ + at, buf, n);
  size_ += n - 1;
}

IdxOFile& IdxOFile::operator<<(const IdxObject& object) {
  openFrame();
  FileStream s(*this);
  object.write(s);
  if (!s.good()) failed_ = true;
  // Closed even after a failure, so that the enclosing frames still match.
  closeFrame();
  return *this;
}

IdxOFile& IdxOFile::operator<<(const IdxSpecificObject<RWClassicWString>& object) {
  // The string's own form, written straight into the buffer behind the
  // frame's length byte.
  const RWClassicWString& text = object.value();
  // Reserves the upper bound, as saveTo() gets only a bare pointer; size_ then advances by what it
  // really wrote. The frame skips open_, since nothing can nest in it.
  room(1 + text.savedSizeBound());
  const size_t at = size_++;
  size_ += text.saveTo(reinterpret_cast<unsigned char*>(data_ + size_));
  closeFrameAt(at, size_ - at - 1);
  return *this;
}

std::string IdxOFile::finish(uint16_t major, uint16_t minor, uint64_t entryCount, uint64_t generation) {
  std::string out(frame(major, minor, entryCount, generation));
  clear();
  return out;
}

std::string_view IdxOFile::frame(uint16_t major, uint16_t minor, uint64_t entryCount, uint64_t generation) {
  using namespace idxformat;
  assert(open_.empty() && "IdxOFile::frame with a frame open");
  assert(!framed_ && !sink_ && "IdxOFile::frame twice or while streaming");
  // The file is made in the body's own buffer: the payloads move up, last
  // block first, to leave room for the framing in front of each.
  const size_t bodySize = size_;
  // Rounds up: 65537 bytes make two blocks, an empty body none.
  const size_t blocks = (bodySize + kMaxBlockPayload - 1) / kMaxBlockPayload;
  const size_t total = kHeaderSize + blocks * kBlockOverhead + bodySize + trailerSize(major, minor);
  room(total - bodySize);
  // Set only after room(), because grow() asserts that it is still false.
  framed_ = true;
  size_ = total;
  auto* base = reinterpret_cast<unsigned char*>(data_);
  // Going backwards, a payload moving up only overwrites bytes of later blocks that have already
  // moved. Its framing is written after the move, since it may land on the payload's old place.
  for (size_t b = blocks; b-- > 0;) {
    size_t at = b * kMaxBlockPayload;
    size_t length = std::min(kMaxBlockPayload, bodySize - at);
    unsigned char* block = base + kHeaderSize + b * kBlockOverhead + at;
    std::memmove(block + 4, base + at, length);
    blockFraming(static_cast<uint32_t>(b), block + 4, length, block, block + 4 + length);
  }
  // Overwrites the body's first bytes, so block 0 must have moved by now.
  putHeader(base, major, minor);
  putTrailer(base + kHeaderSize + blocks * kBlockOverhead + bodySize, major, minor, entryCount, bodySize, generation);
  return {data_, size_};
}

void IdxOFile::beginStream(IdxOSink& sink, uint16_t major, uint16_t minor) {
  assert(size_ == 0 && !sink_ && !framed_ && "IdxOFile::beginStream on a file begun");
  sink_ = &sink;
  major_ = major;
  minor_ = minor;
  streamed_ = 0;
  nextBlock_ = 0;
  unsigned char header[idxformat::kHeaderSize];
  putHeader(header, major, minor);
  sink.put(header, sizeof header);
}

void IdxOFile::sendBlocks(bool all) {
  static_assert(kStreamBlock == idxformat::kMaxBlockPayload);
  size_t at = 0;
  // With 150000 bytes buffered, two blocks of 65536 go out and 18928 bytes stay, unless `all`
  // sends them as a short block. An empty rest never makes a block.
  while (size_ - at >= kStreamBlock || (all && size_ > at)) {
    const size_t length = std::min(kStreamBlock, size_ - at);
    const auto* payload = reinterpret_cast<const unsigned char*>(data_ + at);
    unsigned char lengthField[4], checksum[4];
    blockFraming(nextBlock_++, payload, length, lengthField, checksum);
    sink_->put(lengthField, 4);
    sink_->put(payload, length);
    sink_->put(checksum, 4);
    at += length;
  }
  // What is left (less than a block, mostly part of one entry) moves to the front.
  if (at && size_ > at) std::memmove(data_, data_ + at, size_ - at);
  size_ -= at;
  // What leaves size_ is added here, so bodySize() does not change by sending.
  streamed_ += at;
}

void IdxOFile::endStream(uint64_t entryCount, uint64_t generation) {
  assert(sink_ && open_.empty() && "IdxOFile::endStream without a stream or with a frame open");
  // Must come before the trailer, whose body length is streamed_ and has to count the last block.
  sendBlocks(true);
  unsigned char trailer[idxformat::kTrailerSize];
  putTrailer(trailer, major_, minor_, entryCount, streamed_, generation);
  sink_->put(trailer, idxformat::trailerSize(major_, minor_));
  sink_ = nullptr;
  clear();
  streamed_ = 0;
}
