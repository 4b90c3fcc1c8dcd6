// IdxSpecificObject<T>: lets a value that is no IdxObject travel through an
// object file as one framed object, with the value's own stream form: write
// is T::saveOn, read is T::restoreFrom. It refers to the value and does not
// own it; it is meant to live on the stack for one transfer
// (file << IdxSpecificObject<RWClassicWString>(name)).
#ifndef KV_HOST_IDX_IDXSPECIFICOBJECT_H
#define KV_HOST_IDX_IDXSPECIFICOBJECT_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/Idx/IdxObject.h>
#include <kestrelmodel/host/RW/RWStream.h>

template <class T>
class KVHOST_API IdxSpecificObject : public IdxObject {
 public:
  // `value` must outlive this object.
  explicit IdxSpecificObject(T& value) : value_(value) {}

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
