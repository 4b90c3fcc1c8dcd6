/*
 * Validates an object file and hands out its body, the blocks' payloads joined without their
 * framing, as bytes, varints, tagged records and framed objects. Opening checks header, blocks and
 * trailer before any body byte is read, and fills blocks_, the map from body positions to file
 * offsets. Body reads then go through a window, win_, which starts at body position winStart_ and
 * holds bytes up to avail_; limit_ bounds them to the current record. An opened in-memory file has
 * its whole body in the window, while a streamed one refills it through fill. The first failure is
 * kept and stops further reading.
 */
#include <kestrelmodel/host/Idx/IdxIFile.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__linux__)
#include <sched.h>
#endif

#include <kestrelmodel/host/Idx/IdxCrc32c.h>
#include <kestrelmodel/host/Idx/IdxFormat.h>
#include <kestrelmodel/host/Idx/IdxObject.h>
#include <kestrelmodel/host/Idx/IdxParallel.h>
#include <kestrelmodel/host/Idx/IdxSpecificObject.h>
#include <kestrelmodel/host/RW/RWClassicWString.h>
#include <kestrelmodel/host/RW/RWStream.h>

using namespace idxformat;

namespace {

std::string at(uint64_t offset, const std::string& what) { return "byte " + std::to_string(offset) + ": " + what; }

// The smallest and largest files whose body is `body` bytes: blocks full
// but the last, or one byte each.
uint64_t smallestFile(uint64_t body, size_t trailer) {
  // The block count is rounded up: with a 32-byte trailer, a body of 65537 bytes needs two blocks,
  // so 12 + 32 + 65537 + 16 = 65597 bytes. An empty body has no blocks and gives 44.
  return kHeaderSize + trailer + body + kBlockOverhead * ((body + kMaxBlockPayload - 1) / kMaxBlockPayload);
}
// Each one-byte block takes 9 bytes in the file, so a body of 3 bytes with a 32-byte trailer gives
// at most 12 + 32 + 27 = 71.
uint64_t largestFile(uint64_t body, size_t trailer) { return kHeaderSize + trailer + (kBlockOverhead + 1) * body; }

// Whether block `index`, whose `length` bytes of payload are at `payload`
// and its checksum right after them, holds its checksum.
bool blockSound(uint32_t index, const unsigned char* payload, uint32_t length) {
  // The checksum covers the block's index and length before its payload, so an intact block that
  // stands at another place in the sequence fails too.
  unsigned char prefix[8];
  putU32(prefix, index);
  putU32(prefix + 4, length);
  return getU32(payload + length) == idxCrc32cExtend(idxCrc32c(prefix, 8), payload, length);
}

}  // namespace

// Sets major and minor only on success. The magic number is tested before the checksum, so that a
// file of another kind is reported as such and not as a damaged object file.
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

// Serves callers that have only the first bytes and the file's size. The version must be known
// first because it decides the trailer's size: the smallest file is 12 + 24 = 36 bytes for version
// 1.1 and 12 + 32 = 44 for 1.2.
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

// Judges a file from its last bytes alone, without walking the blocks. The body length can
// therefore only be held against the range of file sizes it allows; trailerSound, which knows the
// blocks, compares it exactly.
bool IdxIFile::checkTrailer(std::string_view trailer, uint16_t major, uint16_t minor, uint64_t fileSize,
                            uint64_t& generation, std::string& error) {
  const size_t t = trailerSize(major, minor);
  const auto* p = reinterpret_cast<const unsigned char*>(trailer.data());
  // This wraps when the file is shorter than a trailer; it is used only after the size test below
  // has passed.
  const uint64_t start = fileSize - t;
  if (trailer.size() != t || fileSize < kHeaderSize + t) {
    error = at(kHeaderSize, "the file ends inside the trailer (truncated)");
    return false;
  }
  const Trailer fields = Trailer::read(p, t);
  if (fields.checksum != idxCrc32c(p, Trailer::checksumAt(t))) {
    error = at(start, "trailer checksum mismatch (the file is truncated, or something follows its end)");
    return false;
  }
  if (fields.endMarker != 0) {
    error = at(start, "the trailer has no end marker");
    return false;
  }
  const uint64_t body = fields.bodyLength;
  // The plain comparison with the file size comes first, so that an absurd 64-bit length does not
  // reach the sums and the product of the two bounds, where it could wrap.
  if (body > fileSize || smallestFile(body, t) > fileSize || largestFile(body, t) < fileSize) {
    error = at(start, "the trailer's body length " + std::to_string(body) + " does not fit a file of " +
                          std::to_string(fileSize) + " bytes");
    return false;
  }
  generation = fields.generation;
  return true;
}

// With a single block the window points into the caller's bytes (set by check), which must then
// outlive the reading. With several, the payloads are joined in bodyCopy_ and the window points
// there. An empty body leaves win_ null.
bool IdxIFile::open(std::string_view bytes) {
  if (!check(bytes)) return false;
  if (blocks_.size() > 1) {
    bodyCopy_.reserve(limit_);
    for (size_t i = 0; i < blocks_.size(); ++i) {
      uint64_t end = i + 1 < blocks_.size() ? blocks_[i + 1].bodyStart : limit_;
      bodyCopy_.append(bytes.data() + blocks_[i].fileStart, end - blocks_[i].bodyStart);
    }
    win_ = bodyCopy_.data();
  }
  return true;
}

// Joins the payloads inside the caller's buffer instead of copying them: with more than one block
// the buffer no longer holds a readable file afterwards, and the window points into it, so it must
// stay alive and unchanged.
bool IdxIFile::openInPlace(char* bytes, size_t size) {
  if (!check(std::string_view(bytes, size))) return false;
  if (blocks_.size() > 1) {
    // Each block's payload moves down over the framing before it; the
    // payloads keep their order, so nothing not yet moved is overwritten.
    // Ranges of blocks move side by side: a range's first block lands on
    // the tail of the block before it, which is kept aside first.
    char* base = bytes;
    auto end = [&](size_t i) { return i + 1 < blocks_.size() ? blocks_[i + 1].bodyStart : limit_; };
    // Zero when there are fewer blocks than one thread's share; the lambda below then moves all
    // blocks as one range, with no tails kept.
    const size_t ranges = std::min<size_t>(threads_, blocks_.size() / kBlocksPerThread);
    std::vector<size_t> firstOf(ranges + 1, blocks_.size());
    std::vector<std::string> tails(ranges);
    for (size_t r = 0; r < ranges; ++r) {
      // Range r covers blocks firstOf[r] up to firstOf[r + 1], the last entry being the block
      // count. Ten blocks in three ranges start at 0, 3 and 6.
      firstOf[r] = blocks_.size() * r / ranges;
      if (r == 0) continue;
      const size_t last = firstOf[r] - 1;  // its payload's tail under the next range's first
      // This is how far the block moves down: the 12-byte header, its own length field and 8 bytes
      // of framing for each block before it, so 16 for block 0, 24 for block 1 and 16 + 8 * i for
      // block i.
      const size_t overlap = static_cast<size_t>(blocks_[last].fileStart - blocks_[last].bodyStart);
      const uint64_t length = end(last) - blocks_[last].bodyStart;
      const size_t keep = static_cast<size_t>(std::min<uint64_t>(overlap, length));
      tails[r - 1].assign(base + blocks_[last].fileStart + length - keep, keep);
    }
    idxparallel::forRanges(threads_, ranges ? ranges : 1, 1, [&](size_t rb, size_t re) {
      for (size_t r = rb; r < re; ++r) {
        const size_t from = ranges ? firstOf[r] : 0, to = ranges ? firstOf[r + 1] : blocks_.size();
        for (size_t i = from; i < to; ++i) {
          const uint64_t length = end(i) - blocks_[i].bodyStart;
          if (i + 1 == to && r + 1 < ranges) {
            // The tail is overwritten by now, maybe: it comes from aside.
            const std::string& tail = tails[r];
            std::memmove(base + blocks_[i].bodyStart, base + blocks_[i].fileStart, length - tail.size());
            std::memcpy(base + blocks_[i].bodyStart + length - tail.size(), tail.data(), tail.size());
          } else {
            std::memmove(base + blocks_[i].bodyStart, base + blocks_[i].fileStart, length);
          }
        }
      }
    });
    win_ = base;
  }
  return true;
}

// Makes a second reader over the body of `whole`, starting at body position `from`. The window is
// shared, not copied, so the memory behind `whole` must outlive this reader; a streamed body is
// refused because its window moves. The block map is copied so that errors still name file
// offsets.
bool IdxIFile::openPart(const IdxIFile& whole, size_t from) {
  reset();
  if (!whole.bodyInMemory() || !whole.good() || from > whole.bodyEnd_) return false;
  win_ = whole.win_;
  // The end is that of the whole body, not the limit_ of `whole`, which may be inside a record at
  // the moment.
  limit_ = avail_ = bodyEnd_ = whole.bodyEnd_;
  pos_ = from;
  blocks_ = whole.blocks_;
  major_ = whole.major_;
  minor_ = whole.minor_;
  entries_ = whole.entries_;
  generation_ = whole.generation_;
  return true;
}

// Leaves threads_ alone. Clearing bodyCopy_ and stream_ ends the life of what win_ may have
// pointed to, so win_ is cleared with them.
void IdxIFile::reset() {
  win_ = nullptr;
  winStart_ = avail_ = 0;
  stream_.reset();
  changed_ = false;
  bodyCopy_.clear();
  pos_ = limit_ = bodyEnd_ = 0;
  outerLimits_.clear();
  blocks_.clear();
  major_ = minor_ = 0;
  entries_ = 0;
  generation_ = 0;
  failed_ = false;
  error_.clear();
  errorOffset_ = 0;
}

namespace {
// The stage and the first window of a streamed file: large enough that
// reads and window moves are few, small enough to stay in the caches.
constexpr size_t kStreamBytes = size_t{1} << 20;
}  // namespace

// Opens a file without holding it whole: one pass checks everything, and fill reads the blocks
// again as they are needed, so readAt must stay usable until the next reset. On failure the second
// reset leaves no half-opened state, and no error text either: the answer is just false.
bool IdxIFile::openStreamed(ReadAt readAt, uint64_t fileSize) {
  reset();
  stream_ = std::make_unique<Stream>();
  stream_->readAt = std::move(readAt);
  stream_->fileSize = fileSize;
  if (checkStreamed(fileSize)) return true;
  reset();
  return false;
}

// Gives n bytes of the file at `offset` out of the stage, a read-ahead buffer. The pointer holds
// only until the next call, which may load other bytes into the stage. Null means that the range
// passes the file's end or that the read came up short.
const unsigned char* IdxIFile::fileBytes(uint64_t offset, size_t n) {
  Stream& s = *stream_;
  if (offset >= s.stageAt && offset - s.stageAt <= s.stageSize && n <= s.stageSize - (offset - s.stageAt))
    return reinterpret_cast<const unsigned char*>(s.stage.get() + (offset - s.stageAt));
  if (offset > s.fileSize || n > s.fileSize - offset) return nullptr;
  // Reads ahead at least 1 MiB where the file has that much left: a request for 65544 bytes with
  // 300000 left loads 300000, and the requests that follow are served from the stage.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(n, kStreamBytes), s.fileSize - offset));
  if (want > s.stageCapacity) {
    s.stage = std::make_unique_for_overwrite<char[]>(want);
    s.stageCapacity = want;
  }
  s.stageAt = offset;
  s.stageSize = 0;
  // readAt may give fewer bytes than asked, so it is called until the stage is full. A failure or
  // an empty read ends the loop, which does no harm when the n bytes asked for have already
  // arrived.
  while (s.stageSize < want) {
    size_t got = 0;
    if (!s.readAt(offset + s.stageSize, s.stage.get() + s.stageSize, want - s.stageSize, got) || got == 0) break;
    s.stageSize += got;
  }
  if (s.stageSize < n) return nullptr;
  return reinterpret_cast<const unsigned char*>(s.stage.get());
}

bool IdxIFile::checkStreamed(uint64_t fileSize) {
  // The checks of check(), in a pass over the file through the stage.
  const unsigned char* p = fileBytes(0, std::min<uint64_t>(fileSize, kHeaderSize));
  if (!p) return false;
  uint16_t major = 0, minor = 0;
  Fault fault;
  if (!readHeader(std::string_view(reinterpret_cast<const char*>(p), std::min<uint64_t>(fileSize, kHeaderSize)),
                  fileSize, major, minor, fault.at, fault.what))
    return false;
  const FileBytes bytes = [this](uint64_t offset, size_t n) { return fileBytes(offset, n); };
  uint64_t at = 0, bodyLength = 0, generation = 0, entries = 0;
  // With blockSound given, each block's checksum is tested as its framing is walked, so the file
  // is read front to back once and no more than the stage is held.
  if (!walkBlocks(fileSize, bytes, blockSound, at, bodyLength, fault) ||
      !trailerSound(bytes, trailerSize(major, minor), at, fileSize, bodyLength, generation, entries, fault))
    return false;
  // Nothing follows: the file is as long as it was said to be.
  char more;
  // Asks for one byte past the end: readAt must succeed there with no bytes, so a file that has
  // grown beyond fileSize is refused.
  size_t got = 0;
  if (!stream_->readAt(fileSize, &more, 1, got) || got != 0) return false;
  // Body positions are size_t, which may be narrower than the 64-bit lengths of the file.
  if (bodyLength > SIZE_MAX) return false;
  generation_ = generation;
  limit_ = bodyEnd_ = static_cast<size_t>(bodyLength);
  major_ = major;
  minor_ = minor;
  entries_ = entries;
  return true;
}

// Moves the window so that it starts at pos_ and loads blocks until it reaches at least `upTo`,
// then goes on with as many as fit. Bytes before pos_ are dropped, so a streamed reader cannot go
// back. nextBlock is the first block not yet taken into the window.
bool IdxIFile::fill(size_t upTo) {
  Stream& s = *stream_;
  // What the window holds from pos_ on stays; the blocks after it follow,
  // as many as fit, each checked again against its checksum.
  const size_t from = pos_;
  const size_t kept = avail_ > from ? avail_ - from : 0;
  const size_t least = upTo - from;
  if (least > s.windowCapacity || !s.window) {
    const size_t capacity = std::max({least, 2 * s.windowCapacity, std::min<size_t>(kStreamBytes, bodyEnd_)});
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    if (kept) std::memcpy(bigger.get(), win_ + (from - winStart_), kept);
    s.window = std::move(bigger);
    s.windowCapacity = capacity;
  } else if (kept) {
    std::memmove(s.window.get(), win_ + (from - winStart_), kept);
  }
  win_ = s.window.get();
  winStart_ = from;
  avail_ = from + kept;
  while (s.nextBlock < blocks_.size()) {
    const Block& b = blocks_[s.nextBlock];
    const uint64_t end = s.nextBlock + 1 < blocks_.size() ? blocks_[s.nextBlock + 1].bodyStart : bodyEnd_;
    const auto length = static_cast<size_t>(end - b.bodyStart);
    // When pos_ was moved beyond the window, blocks wholly before it are checked but not copied,
    // and the one holding it is copied from there on. With full blocks and pos_ at 100000, block 0
    // gives nothing and block 1 (65536 to 131072) gives its last 31072 bytes.
    const size_t copyFrom = static_cast<size_t>(std::max<uint64_t>(b.bodyStart, from));
    const size_t copy = end > from ? static_cast<size_t>(end) - copyFrom : 0;
    const size_t room = s.windowCapacity - (avail_ - winStart_);
    if (copy > room) {
      if (avail_ >= upTo) break;  // enough, and the block does not fit whole
      // Blocks enter the window only up to their end, since the next fill goes on at nextBlock; so
      // the window grows when the bytes asked for lie in a block that does not fit.
      const size_t capacity = std::max(2 * s.windowCapacity, avail_ - winStart_ + copy);
      auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
      std::memcpy(bigger.get(), win_, avail_ - winStart_);
      s.window = std::move(bigger);
      s.windowCapacity = capacity;
      win_ = s.window.get();
    }
    // The payload lies at fileStart, its length field 4 bytes before and its checksum right after,
    // so one request covers all three.
    const unsigned char* p = fileBytes(b.fileStart - 4, kBlockOverhead + length);
    if (!p || getU32(p) != length ||
        !blockSound(static_cast<uint32_t>(s.nextBlock), p + 4, static_cast<uint32_t>(length))) {
      // The block passed its checks at opening, so a mismatch now means other bytes than then. The
      // flag is set besides the failure so that this case can be told from damage.
      changed_ = true;
      failAt(pos_, "the file changed while it was read (block " + std::to_string(s.nextBlock) + ")");
      return false;
    }
    if (copy) {
      std::memcpy(s.window.get() + (avail_ - winStart_), p + 4 + (copyFrom - b.bodyStart), copy);
      avail_ = static_cast<size_t>(end);
    }
    ++s.nextBlock;
  }
  return avail_ >= upTo;
}

bool IdxIFile::check(std::string_view bytes) {
  reset();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  uint16_t major = 0, minor = 0;
  Fault fault;
  if (!readHeader(bytes, size, major, minor, fault.at, fault.what)) {
    failAtFile(fault.at, fault.what);
    return false;
  }
  const FileBytes in = [p, size](uint64_t offset, size_t n) {
    // Compared by subtraction, because offset + n could wrap.
    return offset <= size && n <= size - offset ? p + offset : nullptr;
  };

  // The blocks' framing, up to the end marker; then their checksums, which
  // may be checked on several threads. The first damage in the file is the
  // one reported: a checksum that fails before a framing fault comes first.
  uint64_t at = 0, bodyLength = 0, generation = 0, entries = 0;
  const bool framed = walkBlocks(size, in, nullptr, at, bodyLength, fault);
  if (size_t bad = firstBadBlock(p, bodyLength); bad < blocks_.size()) {
    failAtFile(blocks_[bad].fileStart - 4, "block " + std::to_string(bad) + " checksum mismatch");
    return false;
  }
  if (!framed || !trailerSound(in, trailerSize(major, minor), at, size, bodyLength, generation, entries, fault)) {
    failAtFile(fault.at, fault.what);
    return false;
  }
  generation_ = generation;

  // A single payload already lies in one piece, so it is read where it is. For more blocks open
  // and openInPlace set the window once they have joined the payloads.
  if (blocks_.size() == 1) win_ = bytes.data() + blocks_[0].fileStart;
  limit_ = avail_ = bodyEnd_ = static_cast<size_t>(bodyLength);
  major_ = major;
  minor_ = minor;
  entries_ = entries;
  return true;
}

// Walks from the header to the end marker, adding each block's body and file position to blocks_,
// and leaves `at` on the marker, where the trailer begins. Payloads of 65536 and 100 bytes give
// the blocks {0, 16} and {65536, 65560}, a trailer at 65664 and a body length of 65636. After a
// fault blocks_ keeps the blocks before it, which check relies on. The file must be at least as
// long as the header, or size - at would wrap.
bool IdxIFile::walkBlocks(uint64_t size, const FileBytes& bytes,
                          const std::function<bool(uint32_t, const unsigned char*, uint32_t)>& sound, uint64_t& at,
                          uint64_t& bodyLength, Fault& fault) {
  at = kHeaderSize;
  bodyLength = 0;
  for (uint32_t index = 0;; ++index) {
    const unsigned char* p = size - at < 4 ? nullptr : bytes(at, 4);
    if (!p) {
      fault = {at, "the file ends inside the blocks (truncated): no end marker"};
      return false;
    }
    const uint32_t length = getU32(p);
    if (length == 0) return true;
    if (length > kMaxBlockPayload) {
      fault = {at, "block " + std::to_string(index) + " claims " + std::to_string(length) + " bytes, more than " +
                       std::to_string(kMaxBlockPayload)};
      return false;
    }
    if (size - at - 4 < uint64_t{length} + 4) {
      fault = {at, "block " + std::to_string(index) + " of " + std::to_string(length) +
                       " bytes runs past the end of the file (truncated)"};
      return false;
    }
    // The bytes are requested anew, and p set again, because on a streamed file this call may
    // reload the stage that the earlier p pointed into.
    if (sound && (!(p = bytes(at, kBlockOverhead + length)) || !sound(index, p + 4, length))) {
      fault = {at, "block " + std::to_string(index) + " checksum mismatch"};
      return false;
    }
    blocks_.push_back(Block{bodyLength, at + 4});
    bodyLength += length;
    at += kBlockOverhead + length;
  }
}

bool IdxIFile::trailerSound(const FileBytes& bytes, size_t trailer, uint64_t at, uint64_t size, uint64_t bodyLength,
                            uint64_t& generation, uint64_t& entries, Fault& fault) {
  const unsigned char* p = size - at < trailer ? nullptr : bytes(at, trailer);
  if (!p) {
    fault = {at, "the file ends inside the trailer (truncated)"};
    return false;
  }
  const Trailer fields = Trailer::read(p, trailer);
  if (fields.checksum != idxCrc32c(p, Trailer::checksumAt(trailer))) {
    fault = {at, "trailer checksum mismatch"};
    return false;
  }
  // A block missing between others shows in the checksums, which include the index; blocks missing
  // just before the trailer show only in this sum.
  if (fields.bodyLength != bodyLength) {
    fault = {at, "the trailer's body length " + std::to_string(fields.bodyLength) + " differs from the " +
                     std::to_string(bodyLength) + " bytes of the blocks (blocks lost)"};
    return false;
  }
  if (fields.entryCount > bodyLength) {  // every entry takes at least one byte
    fault = {at, "the trailer's entry count " + std::to_string(fields.entryCount) + " cannot fit in " +
                     std::to_string(bodyLength) + " bytes"};
    return false;
  }
  if (at + trailer != size) {
    fault = {at + trailer, std::to_string(size - at - trailer) + " bytes after the end of the file"};
    return false;
  }
  generation = fields.generation;
  entries = fields.entryCount;
  return true;
}

// Answers the index of the first block whose checksum fails, or SIZE_MAX, which is beyond every
// index, when all hold.
size_t IdxIFile::firstBadBlock(const unsigned char* p, uint64_t bodyLength) const {
  auto sound = [&](size_t i) {
    const uint64_t end = i + 1 < blocks_.size() ? blocks_[i + 1].bodyStart : bodyLength;
    const uint32_t length = static_cast<uint32_t>(end - blocks_[i].bodyStart);
    return blockSound(static_cast<uint32_t>(i), p + blocks_[i].fileStart, length);
  };
  // Each range keeps its first bad block; the lowest of them is the file's.
  std::vector<size_t> firstBad(std::max(threads_, 1u), SIZE_MAX);
  std::atomic<size_t> range{0};
  idxparallel::forRanges(threads_, blocks_.size(), kBlocksPerThread, [&](size_t begin, size_t end) {
    // Slots are given out in the order the ranges start running, not by position, hence the
    // minimum over all of them at the end. There must be no more ranges than slots, that is, than
    // threads.
    size_t mine = range.fetch_add(1);
    for (size_t i = begin; i < end; ++i)
      if (!sound(i)) {
        firstBad[mine] = i;
        return;
      }
  });
  return *std::min_element(firstBad.begin(), firstBad.end());
}

// Reads seven bits per byte, lowest first, the high bit saying that more follow: AC 02 is 0x2C +
// (2 << 7) = 300. The tenth byte is shifted by 63, so only its lowest bit fits in the value. The
// bytes must lie within the current record.
bool IdxIFile::getLongVarint(uint64_t& v) {
  v = 0;
  size_t start = pos_;
  // With the longest form's bytes at hand, the bytes are taken without a
  // check each (as many as the value has; a failure is found below).
  if (good() && pos_ + 10 <= limit_ && pos_ + 10 <= avail_) {
    const auto* p = reinterpret_cast<const unsigned char*>(win_ + (pos_ - winStart_));
    for (int shift = 0, i = 0; shift < 64; shift += 7, ++i) {
      const uint8_t b = p[i];
      if (shift == 63 && (b & 0x7E)) break;  // beyond 64 bits
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) {
        pos_ += static_cast<size_t>(i) + 1;
        return true;
      }
    }
    // Steps over the ten bytes before failing, which leaves pos_ where the byte-by-byte path below
    // leaves it; the error still names the varint's start.
    pos_ += 10;
    failAt(start, "varint longer than 64 bits");
    return false;
  }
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
  // An empty body has a null window, which must not be given to memcpy even for zero bytes.
  if (n) std::memcpy(out, win_ + (pos_ - winStart_), n);
  pos_ += n;
  return true;
}

// Enters the next record: the key is the tag plus one, since 0 marks the end. With key 6 and
// length 20 the tag is 5 and limit_ becomes pos_ + 20, the enclosing limit being kept in
// outerLimits_. False means either the end or a failure; good() tells which.
bool IdxIFile::nextLongRecord(uint32_t& tag) {
  size_t start = pos_;
  uint64_t key, length;
  if (!getVarint(key)) return false;
  if (key == 0) return false;  // the end of the entry's records
  if (key - 1 > UINT32_MAX) {
    failAt(start, "record tag " + std::to_string(key - 1) + " out of range");
    return false;
  }
  if (!getVarint(length)) return false;
  // Tested before the length is narrowed and added, so a record's limit never lies beyond the
  // enclosing one.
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

// Lets the object read from a stream that holds just its frame, so it cannot run into what
// follows. It must use the frame exactly: bytes left over are a failure, as is reading short. pos_
// moves only after success, and a failed object may be partly filled.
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
  // The whole frame must lie in the window at once, as the object reads from a view of it; a
  // streamed window grows for a large one.
  if (!need(static_cast<size_t>(length))) return *this;
  RWByteIStream s(std::string_view(win_ + (pos_ - winStart_), static_cast<size_t>(length)));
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

IdxIFile& IdxIFile::operator>>(IdxSpecificObject<RWClassicWString>& object) {
  // The frame's length, the count of units, then the units: when each unit
  // is a byte below 128 the frame's bytes after the count are the text.
  const std::string_view in = ahead();
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const unsigned char* const end = p + in.size();
  uint64_t frame, count;
  const unsigned char* units = varintAt(p, end, frame);
  const unsigned char* text = units ? varintAt(units, end, count) : nullptr;
  // The text "abc" is stored as 04 03 61 62 63: frame 4, count 3, and 3 == 4 - 1 lets the bytes be
  // taken directly, after which pos_ moves by 1 + 4. frame and count are looked at only once both
  // varints were read.
  if (text && frame <= static_cast<uint64_t>(end - units) && static_cast<uint64_t>(text - units) <= frame &&
      count == frame - static_cast<uint64_t>(text - units) &&
      object.value().restoreFromAscii({reinterpret_cast<const char*>(text), static_cast<size_t>(count)})) {
    pos_ += static_cast<size_t>(units - p) + static_cast<size_t>(frame);
    return *this;
  }
  // pos_ has not moved, so the general path starts at the frame again, and can load bytes that
  // were not yet in the window. The cast selects the other overload; without it this one would
  // call itself.
  return *this >> static_cast<IdxObject&>(object);
}

bool IdxIFile::needMore(size_t n) {
  // The limit is tested before the stream is asked, so nothing is loaded for a request that passes
  // the end of its record. If fill itself failed, its message stays, as needFailed does nothing
  // then.
  if (good() && n <= limit_ - pos_ && stream_ && fill(pos_ + n)) return true;
  needFailed(n);
  return false;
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
  // With limit_ at pos_ no bytes remain, so later reads fail as well, while the first message and
  // offset are kept.
  limit_ = pos_;  // nothing more is handed out
}

// Finds the last block that starts at or before bodyPos. With blocks {0, 16} and {65536, 65560},
// body position 65540 is file byte 65564. The body's end maps to just after the last payload, and
// an empty body to the end of the header.
uint64_t IdxIFile::toFileOffset(size_t bodyPos) const {
  if (blocks_.empty()) return kHeaderSize;
  auto it = std::upper_bound(blocks_.begin(), blocks_.end(), bodyPos,
                             [](size_t pos, const Block& b) { return pos < b.bodyStart; });
  const Block& b = *(it == blocks_.begin() ? it : it - 1);
  return b.fileStart + (bodyPos - b.bodyStart);
}

namespace idxparallel {

// Counts the processors this process may run on, which can be fewer than the machine has. Where
// that cannot be learned the machine's count serves, and 1 when it is reported as 0, meaning
// unknown.
unsigned defaultThreads() {
#if defined(__linux__)
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
    return static_cast<unsigned>(CPU_COUNT(&cores));
#endif
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

}  // namespace idxparallel
