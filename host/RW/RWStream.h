// Byte streams of the string and object-file layers: a virtual output stream
// and a virtual input stream with a failure state. The concrete streams here
// work on memory; the object files frame their records with them.
#ifndef KV_HOST_RW_RWSTREAM_H
#define KV_HOST_RW_RWSTREAM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class RWvostream {
 public:
  virtual ~RWvostream() = default;
  virtual void put(const void* bytes, size_t n) = 0;
  void putByte(uint8_t b) { put(&b, 1); }
  void putVarint(uint64_t v);
  bool good() const { return !failed_; }
  void setFail() { failed_ = true; }

 private:
  bool failed_ = false;
};

class RWvistream {
 public:
  virtual ~RWvistream() = default;
  // Reads exactly n bytes, or fails the stream (and reads nothing useful).
  virtual bool get(void* bytes, size_t n) = 0;
  // Bytes left, when known; used to reject lengths that cannot fit.
  virtual size_t remaining() const = 0;
  bool getByte(uint8_t& b) { return get(&b, 1); }
  // An unsigned LEB128 value of at most 10 bytes; fails on overflow.
  bool getVarint(uint64_t& v);
  bool good() const { return !failed_; }
  void setFail() { failed_ = true; }

 private:
  bool failed_ = false;
};

// Appends to a string it does not own.
class RWByteOStream : public RWvostream {
 public:
  explicit RWByteOStream(std::string& out) : out_(out) {}
  void put(const void* bytes, size_t n) override { out_.append(static_cast<const char*>(bytes), n); }

 private:
  std::string& out_;
};

// Reads from bytes it does not own (they must outlive the stream).
class RWByteIStream : public RWvistream {
 public:
  explicit RWByteIStream(std::string_view in) : in_(in) {}
  bool get(void* bytes, size_t n) override;
  size_t remaining() const override { return in_.size() - pos_; }
  size_t position() const { return pos_; }

 private:
  std::string_view in_;
  size_t pos_ = 0;
};

#endif
