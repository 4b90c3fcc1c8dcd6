// IdxSpecificObject<T>: lets a value that is no IdxObject travel through an
// object file as one framed object, with the value's own stream form: write
// is T::saveOn, read is T::restoreFrom. It refers to the value and does not
// own it; it is meant to live on the stack for one transfer
// (file << IdxSpecificObject<RWClassicWString>(name)). Final, so that a
// file may write a known kind of value without the virtual stream calls.
#ifndef KV_HOST_IDX_IDXSPECIFICOBJECT_H
#define KV_HOST_IDX_IDXSPECIFICOBJECT_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/Idx/IdxObject.h>
#include <kestrelmodel/host/RW/RWStream.h>

template <class T>
class KVHOST_API IdxSpecificObject final : public IdxObject {
 public:
  // `value` must outlive this object.
  explicit IdxSpecificObject(T& value) : value_(value) {}
  // One to write `value` with, which writing does not change (no copy of
  // it is needed); it must not be read into.
  static IdxSpecificObject forWriting(const T& value) { return IdxSpecificObject(const_cast<T&>(value)); }

  RWvostream& write(RWvostream& s) const override {
    value_.saveOn(s);
    return s;
  }
  RWvistream& read(RWvistream& s) override {
    value_.restoreFrom(s);
    return s;
  }

  T& value() const { return value_; }

 private:
  T& value_;
};

#endif
