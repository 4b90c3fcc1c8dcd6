// An application object: a named block of bytes that an application module
// attaches to a database object (its own settings for that object, say). The
// object keeps its application objects by name, one per name, and owns them;
// they go with the object into its file and into its copies.
#ifndef KV_HOST_DATABASE_DBAPPOBJ_H
#define KV_HOST_DATABASE_DBAPPOBJ_H

#include <kestrelmodel/host/KvHostExport.h>

#include <string>
#include <utility>

#include <kestrelmodel/host/RW/RWClassicCString.h>

class KVHOST_API DbAppObj {
 public:
  DbAppObj() = default;
  DbAppObj(RWClassicCString name, std::string data) : name_(std::move(name)), data_(std::move(data)) {}

  const RWClassicCString& name() const { return name_; }
  // The module's bytes; their meaning is the module's.
  const std::string& data() const { return data_; }
  void setData(std::string d) { data_ = std::move(d); }

  friend bool operator==(const DbAppObj& a, const DbAppObj& b) { return a.name_ == b.name_ && a.data_ == b.data_; }
  friend bool operator!=(const DbAppObj& a, const DbAppObj& b) { return !(a == b); }

 private:
  RWClassicCString name_;
  std::string data_;
};

#endif
