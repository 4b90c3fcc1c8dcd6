// An attribute: a name, an attribute type and a wide text value. Attributes
// belong to the attribute manager that holds them (AttrMgr).
#ifndef KV_HOST_ATTRIBUTES_ATTROBJ_H
#define KV_HOST_ATTRIBUTES_ATTROBJ_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/RW/RWClassicCString.h>
#include <kestrelmodel/host/RW/RWClassicWString.h>

class KVHOST_API AttrObj {
 public:
  // Attribute type codes are the application's; the library names 13 only
  // (an attribute type that is not copied with an object's cell level).
  using Type = int;

  AttrObj() = default;
  AttrObj(const RWClassicCString& name, Type type, const RWClassicWString& value)
      : name_(name), type_(type), value_(value) {}

  const RWClassicCString& name() const { return name_; }
  Type type() const { return type_; }
  void setType(Type t) { type_ = t; }
  const RWClassicWString& value() const { return value_; }
  void setValue(const RWClassicWString& v) { value_ = v; }

 private:
  RWClassicCString name_;
  Type type_ = 0;
  RWClassicWString value_;
};

#endif
