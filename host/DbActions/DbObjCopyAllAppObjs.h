// Copies every application object of the origin onto the copy; one of the
// same name on the copy is replaced, others the copy has stay.
#ifndef KV_HOST_DBACTIONS_DBOBJCOPYALLAPPOBJS_H
#define KV_HOST_DBACTIONS_DBOBJCOPYALLAPPOBJS_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/DbActions/DbObjCopyAttributes.h>

class KVHOST_API DbObjCopyAllAppObjs : public DbObjCopyAttributes {
 public:
  DbObjCopyAllAppObjs(DbObj& copy, const DbObj& origin) : DbObjCopyAttributes(copy, origin) {}
  // False only when origin and copy are the same object (nothing to copy).
  bool execute() override;
};

#endif
