// Byte streams of the string and object-file layers: a virtual output stream
// and a virtual input stream with a failure state. The concrete streams here
// work on memory; the object files frame their records with them.
#ifndef KV_HOST_RW_RWSTREAM_H
#define KV_HOST_RW_RWSTREAM_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class KVHOST_API RWvostream {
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

class KVHOST_API RWvistream {
 public:
  virtual ~RWvistream() = default;
  // Reads exactly n bytes, or fails the stream (and reads nothing useful).
  virtual bool get(void* bytes, size_t n) = 0;
  // Bytes left, when known; used to reject lengths that cannot fit.
  virtual size_t remaining() const = 0;
  bool getByte(uint8_t& b) {
    if (cur_ != end_ && !failed_) {
      b = *cur_++;
      return true;
    }
    return get(&b, 1);
  }
  // An unsigned LEB128 value of at most 10 bytes; fails on overflow.
  bool getVarint(uint64_t& v) {
    if (cur_ != end_ && !failed_ && !(*cur_ & 0x80)) {  // one byte, from memory
      v = *cur_++;
      return true;
    }
    return getLongVarint(v);
  }
  bool good() const { return !failed_; }
  void setFail() { failed_ = true; }
  // The unread bytes a stream over memory holds (empty for other streams and
  // once failed), so that a reader may take a run of them at once; skip(n)
  // then consumes n of them (REQUIRES: n <= buffered().size()).
  std::string_view buffered() const {
    if (failed_ || cur_ == end_) return {};
    return {reinterpret_cast<const char*>(cur_), static_cast<size_t>(end_ - cur_)};
  }
  void skip(size_t n) { cur_ += n; }

 protected:
  // A stream over memory keeps its unread bytes here, so that single bytes
  // (and so varints, a byte at a time) are read without a virtual call.
  // Other streams leave both null.
  const unsigned char* cur_ = nullptr;
  const unsigned char* end_ = nullptr;

 private:
  bool getLongVarint(uint64_t& v);

  bool failed_ = false;
};

// Appends to a string it does not own.
class KVHOST_API RWByteOStream : public RWvostream {
 public:
  explicit RWByteOStream(std::string& out) : out_(out) {}
  void put(const void* bytes, size_t n) override { out_.append(static_cast<const char*>(bytes), n); }

 private:
  std::string& out_;
};

// Reads from bytes it does not own (they must outlive the stream).
class KVHOST_API RWByteIStream : public RWvistream {
 public:
  explicit RWByteIStream(std::string_view in) : begin_(reinterpret_cast<const unsigned char*>(in.data())) {
    cur_ = begin_;
    end_ = begin_ + in.size();
  }
  bool get(void* bytes, size_t n) override;
  size_t remaining() const override { return static_cast<size_t>(end_ - cur_); }
  size_t position() const { return static_cast<size_t>(cur_ - begin_); }

 private:
  const unsigned char* begin_;
};

#endif
