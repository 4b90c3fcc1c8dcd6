// The base of the copiers that bring data of one object (the origin) onto
// another (its copy): application objects, attributes. A copier is a plain
// object built on the two and run once with execute. It changes the copy
// directly, with no undo of its own: copiers are meant for a copy just made,
// whose creation's undo takes it away whole. Neither object is owned; both
// must outlive the copier.
#ifndef KV_HOST_DBACTIONS_DBOBJCOPYATTRIBUTES_H
#define KV_HOST_DBACTIONS_DBOBJCOPYATTRIBUTES_H

#include <kestrelmodel/host/KvHostExport.h>

class DbObj;

class KVHOST_API DbObjCopyAttributes {
 public:
  DbObjCopyAttributes(DbObj& copy, const DbObj& origin) : copy_(copy), origin_(origin) {}
  DbObjCopyAttributes(const DbObjCopyAttributes&) = delete;
  DbObjCopyAttributes& operator=(const DbObjCopyAttributes&) = delete;
  virtual ~DbObjCopyAttributes() = default;

  // Copies; false when something could not be copied (what was copied by
  // then stays).
  virtual bool execute() = 0;

  DbObj& copy() const { return copy_; }
  const DbObj& origin() const { return origin_; }

 private:
  DbObj& copy_;
  const DbObj& origin_;
};

#endif
