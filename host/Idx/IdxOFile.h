// IdxOFile: builds an object file in memory. A writer appends the body (its
// entries, made of varints, bytes, records and framed objects), then finish()
// wraps the body into the container: a header with the magic number and the
// format version, the body cut into checksummed blocks, and a trailer with
// the entry count. The byte layout is docs/object-file-format.md. A
// streamed file (beginStream) sends each block to a sink once it is full, so
// that the buffer holds about one block whatever the file's size.
//
// Records: beginRecord(tag) ... endRecord() writes tag + 1, the payload's
// length and the payload; endRecords() writes the 0 that ends a list of
// records. Framed objects (operator<<) are the object's write() bytes behind
// their length. Frames nest (an object inside a record); they must be closed
// in the reverse order they were opened (asserted).
//
// Single-threaded; owns its buffer, which grows without zero-filling.
#ifndef KV_HOST_IDX_IDXOFILE_H
#define KV_HOST_IDX_IDXOFILE_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class IdxObject;
class RWClassicWString;
template <class T>
class IdxSpecificObject;

// Where the bytes of a file streamed by IdxOFile go, in order.
class KVHOST_API IdxOSink {
 public:
  virtual ~IdxOSink() = default;
  virtual void put(const void* bytes, size_t n) = 0;
};

class KVHOST_API IdxOFile {
 public:
  IdxOFile() = default;
  IdxOFile(const IdxOFile&) = delete;
  IdxOFile& operator=(const IdxOFile&) = delete;
  IdxOFile(IdxOFile&& o) noexcept;
  IdxOFile& operator=(IdxOFile&& o) noexcept;
  ~IdxOFile();

  // Unsigned LEB128: seven bits a byte, low bits first.
  void putVarint(uint64_t v) {
    if (v < 0x80) return putByte(static_cast<uint8_t>(v));  // most values of a file
    room(10);
    auto* out = reinterpret_cast<unsigned char*>(data_ + size_);
    size_t n = 0;
    for (; v >= 0x80; v >>= 7) out[n++] = static_cast<unsigned char>(v | 0x80);
    out[n++] = static_cast<unsigned char>(v);
    size_ += n;
  }
  // Zigzag, then LEB128: small negative values stay short.
  void putSignedVarint(int64_t v) { putVarint((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }
  void putByte(uint8_t b) {
    if (size_ == capacity_) grow(1);
    data_[size_++] = static_cast<char>(b);
  }
  void putBytes(const void* bytes, size_t n) {
    if (!n) return;
    room(n);
    std::memcpy(data_ + size_, bytes, n);
    size_ += n;
  }

  // Opens the record `tag` of the current entry.
  void beginRecord(uint32_t tag);
  // Closes the record opened last, writing its length in front of it.
  void endRecord();
  // Ends the current entry's list of records.
  void endRecords() { putByte(0); }

  // Writes `object` framed: its length, then what its write() put out. A
  // write() that fails its stream fails the file.
  IdxOFile& operator<<(const IdxObject& object);
  // The same for a wide string (its saveOn form), without the streams.
  IdxOFile& operator<<(const IdxSpecificObject<RWClassicWString>& object);

  // False once a framed object failed to write; the file is then unusable.
  bool good() const { return !failed_; }
  void setFail() { failed_ = true; }
  // Body bytes written so far.
  size_t bodySize() const { return streamed_ + size_; }
  // REQUIRES: not streamed.
  std::string_view body() const { return {data_, size_}; }

  // Streaming: the file goes into `sink` as it is written, the header
  // (version major.minor) at once, each block once it is full and the
  // writer says an entry is done, the rest and the trailer at endStream.
  // The bytes are those finish() makes; the buffer stays small. REQUIRES:
  // an empty file.
  void beginStream(IdxOSink& sink, uint16_t major, uint16_t minor);
  void entryDone() {
    if (sink_ && size_ >= kStreamBlock && open_.empty()) sendBlocks(false);
  }
  void endStream(uint64_t entryCount, uint64_t generation = 0);

  // The whole file: header with version major.minor, the body in blocks,
  // trailer with `entryCount` and, from version 1.2 on, the content
  // `generation`. REQUIRES: every frame closed. Leaves the body empty (the
  // writer may start a new file).
  std::string finish(uint16_t major, uint16_t minor, uint64_t entryCount, uint64_t generation = 0);
  // Empties the file (keeping its buffer) for a new one.
  void clear();

 private:
  // finish() made in place, in this file's own buffer: the bytes stay valid
  // until the file is changed, and nothing more may be written into it but
  // after clear().
  std::string_view frame(uint16_t major, uint16_t minor, uint64_t entryCount, uint64_t generation);
  // Makes room for `n` more bytes.
  void room(size_t n) {
    if (capacity_ - size_ < n) grow(n);
  }
  void grow(size_t n);
  // Opens a frame whose varint length goes in front of what follows.
  void openFrame();
  void closeFrame();
  // Closes the frame whose one length byte is at `at`, `length` bytes long.
  void closeFrameAt(size_t at, size_t length) {
    if (length < 0x80) data_[at] = static_cast<char>(length);  // most frames
    else closeLongFrameAt(at, length);
  }
  void closeLongFrameAt(size_t at, size_t length);

  static constexpr size_t kStreamBlock = 64 * 1024;  // a full block's payload
  // Sends the full blocks of the buffer, and with `all` the last one too.
  void sendBlocks(bool all);

  IdxOSink* sink_ = nullptr;  // while streaming
  uint16_t major_ = 0, minor_ = 0;
  size_t streamed_ = 0;       // body bytes sent
  uint32_t nextBlock_ = 0;    // index of the next block sent
  char* data_ = nullptr;  // malloc'd (grown with realloc, which large blocks do without a copy)
  size_t size_ = 0, capacity_ = 0;
  std::vector<size_t> open_;  // body offsets of the open frames' length bytes
  bool failed_ = false;
  bool framed_ = false;  // the buffer holds the whole file made by frame()
};

#endif
