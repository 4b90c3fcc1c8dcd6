// IdxOFile: builds an object file in memory. A writer appends the body (its
// entries, made of varints, bytes, records and framed objects), then finish()
// wraps the body into the container: a header with the magic number and the
// format version, the body cut into checksummed blocks, and a trailer with
// the entry count. The byte layout is docs/object-file-format.md.
//
// Records: beginRecord(tag) ... endRecord() writes tag + 1, the payload's
// length and the payload; endRecords() writes the 0 that ends a list of
// records. Framed objects (operator<<) are the object's write() bytes behind
// their length. Frames nest (an object inside a record); they must be closed
// in the reverse order they were opened (asserted).
//
// Single-threaded; owns its buffer.
#ifndef KV_HOST_IDX_IDXOFILE_H
#define KV_HOST_IDX_IDXOFILE_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class IdxObject;

class KVHOST_API IdxOFile {
 public:
  IdxOFile() = default;
  IdxOFile(const IdxOFile&) = delete;
  IdxOFile& operator=(const IdxOFile&) = delete;
  IdxOFile(IdxOFile&&) = default;
  IdxOFile& operator=(IdxOFile&&) = default;

  // Unsigned LEB128: seven bits a byte, low bits first.
  void putVarint(uint64_t v) {
    if (v < 0x80) body_.push_back(static_cast<char>(v));  // most values of a file
    else putLongVarint(v);
  }
  // Zigzag, then LEB128: small negative values stay short.
  void putSignedVarint(int64_t v) { putVarint((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }
  void putByte(uint8_t b) { body_.push_back(static_cast<char>(b)); }
  void putBytes(const void* bytes, size_t n) { body_.append(static_cast<const char*>(bytes), n); }

  // Opens the record `tag` of the current entry.
  void beginRecord(uint32_t tag);
  // Closes the record opened last, writing its length in front of it.
  void endRecord();
  // Ends the current entry's list of records.
  void endRecords() { putByte(0); }

  // Writes `object` framed: its length, then what its write() put out. A
  // write() that fails its stream fails the file.
  IdxOFile& operator<<(const IdxObject& object);

  // False once a framed object failed to write; the file is then unusable.
  bool good() const { return !failed_; }
  void setFail() { failed_ = true; }
  // Body bytes written so far.
  size_t bodySize() const { return body_.size(); }
  std::string_view body() const { return body_; }

  // The whole file: header with version major.minor, the body in blocks,
  // trailer with `entryCount` and, from version 1.2 on, the content
  // `generation`. REQUIRES: every frame closed. Leaves the body empty (the
  // writer may start a new file).
  std::string finish(uint16_t major, uint16_t minor, uint64_t entryCount, uint64_t generation = 0);

 private:
  void putLongVarint(uint64_t v);
  // Opens a frame whose varint length goes in front of what follows.
  void openFrame();
  void closeFrame();

  std::string body_;
  std::vector<size_t> open_;  // body offsets of the open frames' length bytes
  bool failed_ = false;
};

#endif
