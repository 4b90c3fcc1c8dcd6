// IdxIFile: reads an object file made by IdxOFile. open() checks the whole
// container before anything is read from it: the magic number, the header's,
// every block's and the trailer's checksum, every length against the bytes
// that are there, and the trailer's body length. Only then is the body
// handed out, piece by piece, to the reader of the entries.
//
// Nothing is ever read outside the bytes given: every read is checked
// against the end of the body, or of the record being read. The first
// failure is kept (what went wrong and the byte offset in the file); after
// it every read answers false.
//
// The bytes given to open() must outlive the file when the body is a single
// block: it is then read in place. One thread at a time; open() itself may
// check the blocks' checksums on several (setThreads).
//
// A file may also be read piece by piece (openStreamed), never held whole:
// its container is checked in a first pass over it, and its body is then
// read a window at a time, each block's checksum checked again as it comes
// in. The entries' reader sees the same positions, limits and failures as
// with open().
#ifndef KV_HOST_IDX_IDXIFILE_H
#define KV_HOST_IDX_IDXIFILE_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <kestrelmodel/host/Idx/IdxParallel.h>

class IdxObject;
class RWClassicWString;
template <class T>
class IdxSpecificObject;

class KVHOST_API IdxIFile {
 public:
  IdxIFile() = default;
  IdxIFile(const IdxIFile&) = delete;
  IdxIFile& operator=(const IdxIFile&) = delete;

  // Checks `bytes` as an object file and makes its body readable. False,
  // with the failure kept, when anything in the container is wrong; a file
  // that opened may still hold entries its reader finds wrong.
  bool open(std::string_view bytes);
  // The same, taking the bytes over: a body of several blocks is joined in
  // place (the container's framing is overwritten) instead of copied. The
  // string must outlive the file and not change while it is read; its
  // contents are no object file any more afterwards.
  bool openInPlace(std::string& bytes) { return openInPlace(bytes.data(), bytes.size()); }
  bool openInPlace(char* bytes, size_t size);

  // Reads up to `n` bytes at file offset `offset` into `out`, `got` of
  // them (0 at the end); false when they cannot be read.
  using ReadAt = std::function<bool(uint64_t offset, char* out, size_t n, size_t& got)>;
  // Opens a file of `fileSize` bytes read through `readAt`, which must stay
  // usable while the file is read. False when anything about the container
  // is not sound (or the file cannot be read, or is not `fileSize` bytes
  // long); nothing is kept of why then: open() of the whole file says.
  // Should a block differ when the body comes to it (the file was changed
  // meanwhile), the file fails there and changedWhileRead() says so.
  bool openStreamed(ReadAt readAt, uint64_t fileSize);
  bool changedWhileRead() const { return changed_; }

  // Whether the whole body lies in memory (open, openInPlace), and then its
  // bytes.
  bool bodyInMemory() const { return !stream_ && win_ && winStart_ == 0 && avail_ == bodyEnd_; }
  const char* body() const { return bodyInMemory() ? win_ : nullptr; }
  // Reads the body of `whole` (whose body lies in memory, and which must
  // outlive this file) from body position `from` on, with the same
  // positions: so that parts of one body are read side by side, each on
  // its own thread. Failures are kept here, not in `whole`.
  bool openPart(const IdxIFile& whole, size_t from);

  // The header's version, the trailer's entry count and content generation
  // (0 in files older than 1.2); 0 before open().
  uint16_t majorVersion() const { return major_; }
  uint16_t minorVersion() const { return minor_; }
  uint64_t entryCount() const { return entries_; }
  uint64_t generation() const { return generation_; }

  // Checks of a file's two ends, made before the whole file is read, so that
  // a file that is no object file (or lies about its size) is refused
  // without reading it. `error` is "byte N: ..." as errorText().
  // The first kHeaderSize bytes (fewer when the file is shorter) of a file of
  // `fileSize` bytes: magic, checksum, and room for a trailer.
  static bool checkHeader(std::string_view header, uint64_t fileSize, uint16_t& major, uint16_t& minor,
                          std::string& error);
  // The last trailerSize(major, minor) bytes: checksum, end marker, and a
  // body length that fits the file's size. Answers the content generation.
  static bool checkTrailer(std::string_view trailer, uint16_t major, uint16_t minor, uint64_t fileSize,
                           uint64_t& generation, std::string& error);

  // How many threads open() may check the blocks' checksums on: 1 checks
  // them on the caller's thread alone; 0 (the default) on as many as the
  // machine has cores. The outcome is the same for every count.
  void setThreads(unsigned threads) { threads_ = threads ? threads : idxparallel::defaultThreads(); }
  unsigned threads() const { return threads_; }

  bool good() const { return !failed_; }
  // What went wrong, "byte N: ..." (N the offset in the file); empty while good.
  const std::string& errorText() const { return error_; }
  uint64_t errorOffset() const { return errorOffset_; }
  // Fails the file with `what` at the current position (the first failure
  // is the one kept).
  void fail(const std::string& what) { failAt(pos_, what); }
  // The same at `position`, a position in the body (from position()).
  void failAtPosition(size_t position, const std::string& what) { failAt(position, what); }
  // The current position in the body.
  size_t position() const { return pos_; }

  // --- Reading the body. Each read answers false, failing the file, when the
  // bytes it needs are not there before the end of the body or of the
  // record being read.
  // Whether the body (or the record being read) has no bytes left.
  bool atEnd() const { return pos_ >= limit_; }
  size_t remaining() const { return limit_ - pos_; }
  bool getVarint(uint64_t& v) {
    // Most varints of a file are one byte.
    if (pos_ < limit_ && pos_ < avail_ && !failed_ && !(static_cast<uint8_t>(byteAt(pos_)) & 0x80)) {
      v = static_cast<uint8_t>(byteAt(pos_++));
      return true;
    }
    return getLongVarint(v);
  }
  bool getSignedVarint(int64_t& v) {
    uint64_t u;
    if (!getVarint(u)) return false;
    v = static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
    return true;
  }
  bool getByte(uint8_t& b) {
    if (!need(1)) return false;
    b = static_cast<uint8_t>(byteAt(pos_++));
    return true;
  }
  bool getBytes(void* out, size_t n);

  // The bytes from the current position on that are in memory, up to the
  // end of the body or of the record being read (empty once failed): for a
  // reader that decodes them in place and then skip()s those it took
  // (REQUIRES: n <= ahead().size()).
  std::string_view ahead() const {
    const size_t end = limit_ < avail_ ? limit_ : avail_;
    if (failed_ || pos_ >= end) return {};
    return {win_ + (pos_ - winStart_), end - pos_};
  }
  void skip(size_t n) { pos_ += n; }
  // A varint decoded in place at `p`, before `end`, into `v`: the byte after
  // it; null when it does not end before `end` or runs beyond 64 bits. For
  // readers of ahead()'s bytes.
  static const unsigned char* varintAt(const unsigned char* p, const unsigned char* end, uint64_t& v) {
    if (p < end && !(*p & 0x80)) {
      v = *p;
      return p + 1;
    }
    v = 0;
    for (int shift = 0; shift < 64 && p < end; shift += 7) {
      const uint8_t b = *p++;
      if (shift == 63 && (b & 0x7E)) return nullptr;
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return p;
    }
    return nullptr;
  }

  // Moves into the next record of the current entry and answers its tag.
  // False at the end of the entry's records (the file stays good) or on a
  // failure. While in a record, reads stop at its end.
  bool nextRecord(uint32_t& tag) {
    // Most records' tag and length are a byte each, and the end of the
    // records is one.
    if (pos_ < limit_ && pos_ < avail_ && !failed_) {
      const auto key = static_cast<uint8_t>(byteAt(pos_));
      if (key == 0) {
        ++pos_;
        return false;
      }
      if (!(key & 0x80) && pos_ + 1 < limit_ && pos_ + 1 < avail_) {
        const auto length = static_cast<uint8_t>(byteAt(pos_ + 1));
        if (!(length & 0x80) && length <= limit_ - pos_ - 2) {
          tag = key - 1u;
          outerLimits_.push_back(limit_);
          pos_ += 2;
          limit_ = pos_ + length;
          return true;
        }
      }
    }
    return nextLongRecord(tag);
  }
  // Leaves the record being read, skipping what its reader did not read.
  void endRecord() {
    if (outerLimits_.empty()) return;
    pos_ = limit_;
    limit_ = outerLimits_.back();
    outerLimits_.pop_back();
  }
  bool inRecord() const { return !outerLimits_.empty(); }

  // Reads a framed object: its length, then its read() on exactly those
  // bytes. Fails the file when the frame does not fit, when read() fails
  // its stream, or when it leaves bytes of the frame unread.
  IdxIFile& operator>>(IdxObject& object);
  // The same for a framed wide string, decoded in place when it is text of
  // ASCII in memory (names and descriptions, mostly).
  IdxIFile& operator>>(IdxSpecificObject<RWClassicWString>& object);

  // The file offset of the current position.
  uint64_t fileOffset() const { return toFileOffset(pos_); }

 private:
  // The byte at body position `pos`, which lies in [winStart_, avail_).
  char byteAt(size_t pos) const { return win_[pos - winStart_]; }
  bool need(size_t n) {
    if (n <= limit_ - pos_ && pos_ + n <= avail_ && good()) return true;
    return needMore(n);
  }
  // need() when the bytes are not all in memory (yet): a window of a file
  // read piece by piece moves on; else the file fails.
  bool needMore(size_t n);
  void needFailed(size_t n);
  // Moves the window of a streamed file on so that it holds the body's
  // bytes [pos_, upTo); false (the file failed) when a block changed.
  bool fill(size_t upTo);
  // The `n` bytes of the file at `offset`, through the stage; null when
  // they cannot be read (the file ends before them, or a read fails).
  const unsigned char* fileBytes(uint64_t offset, size_t n);
  // The first pass of openStreamed: the container's framing, checksums and
  // trailer, without a word of what is wrong.
  bool checkStreamed(uint64_t fileSize);
  bool getLongVarint(uint64_t& v);
  bool nextLongRecord(uint32_t& tag);
  void failAt(size_t bodyPos, const std::string& what);
  void failAtFile(uint64_t fileOffset, const std::string& what);
  uint64_t toFileOffset(size_t bodyPos) const;
  // The header's magic and checksum; false with the offset and what is
  // wrong set.
  static bool readHeader(std::string_view header, uint64_t fileSize, uint16_t& major, uint16_t& minor,
                         uint64_t& errorAt, std::string& what);
  // Forgets the file opened before.
  void reset();
  // Checks the container; the blocks are found, not yet joined.
  bool check(std::string_view bytes);
  // A fault of the container: its file offset and what is wrong.
  struct Fault {
    uint64_t at = 0;
    std::string what;
  };
  // The n bytes of the file at an offset, null when they cannot be had.
  using FileBytes = std::function<const unsigned char*(uint64_t offset, size_t n)>;
  // The blocks' framing from the header to the end marker, through `bytes`,
  // into blocks_ and `bodyLength`; `at` ends on the end marker. `sound`, when
  // given, checks each block as it is met (the whole block is in `bytes`).
  // False on the first fault, which `fault` describes.
  bool walkBlocks(uint64_t size, const FileBytes& bytes,
                  const std::function<bool(uint32_t index, const unsigned char* block, uint32_t length)>& sound,
                  uint64_t& at, uint64_t& bodyLength, Fault& fault);
  // The trailer at `at` of a file of `size` bytes whose blocks hold
  // `bodyLength` bytes: its checksum, body length and entry count, and that
  // it ends the file; its generation and entry count. False with `fault` set.
  static bool trailerSound(const FileBytes& bytes, size_t trailer, uint64_t at, uint64_t size, uint64_t bodyLength,
                           uint64_t& generation, uint64_t& entries, Fault& fault);
  // The index of the first block of blocks_ whose checksum fails, or
  // blocks_.size() when all hold.
  size_t firstBadBlock(const unsigned char* p, uint64_t bodyLength) const;
  // Fewer blocks than this a thread are checked on the caller's thread.
  static constexpr size_t kBlocksPerThread = 16;
  unsigned threads_ = idxparallel::defaultThreads();

  // The body's bytes [winStart_, avail_) in memory, from win_: all of it
  // (in place, or bodyCopy_), or a window of a streamed file.
  const char* win_ = nullptr;
  size_t winStart_ = 0;
  size_t avail_ = 0;
  std::string bodyCopy_;    // the blocks' payloads joined, when there are several
  size_t pos_ = 0;
  size_t limit_ = 0;        // end of the body or of the record being read
  size_t bodyEnd_ = 0;      // end of the body

  // A streamed file: how it is read, the bytes read last (the stage, at
  // stageAt_ in the file), the window, and the next block to come into it.
  struct Stream {
    ReadAt readAt;
    uint64_t fileSize = 0;
    std::unique_ptr<char[]> stage;
    size_t stageCapacity = 0, stageSize = 0;
    uint64_t stageAt = 0;
    std::unique_ptr<char[]> window;
    size_t windowCapacity = 0;
    size_t nextBlock = 0;
  };
  std::unique_ptr<Stream> stream_;
  bool changed_ = false;
  std::vector<size_t> outerLimits_;  // limits to go back to when records end

  // Where each block's payload starts in the body and in the file.
  struct Block {
    uint64_t bodyStart;
    uint64_t fileStart;
  };
  std::vector<Block> blocks_;

  uint16_t major_ = 0, minor_ = 0;
  uint64_t entries_ = 0;
  uint64_t generation_ = 0;
  bool failed_ = false;
  std::string error_;
  uint64_t errorOffset_ = 0;
};

#endif
