// Copies the attributes of the origin's prototype onto the copy. The origin
// is an instance when one of its enclosing domains below its database holds
// a document (an instance domain, the nearest one counts): its prototype is
// the node of that document's database under the origin's key without the
// instance domain's key in front. The prototype's attributes at its own
// database's level go to the copy at the level of the copy's owning domain;
// attributes the copy already has there are kept.
#ifndef KV_HOST_DBACTIONS_DBOBJCOPYPROTOTYPEATTRIBUTES_H
#define KV_HOST_DBACTIONS_DBOBJCOPYPROTOTYPEATTRIBUTES_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/DbActions/DbObjCopyAttributes.h>

class KVHOST_API DbObjCopyPrototypeAttributes : public DbObjCopyAttributes {
 public:
  DbObjCopyPrototypeAttributes(DbObj& copy, const DbObj& origin) : DbObjCopyAttributes(copy, origin) {}

  // True when the prototype's attributes were copied, and when there is
  // nothing to copy (the origin is no instance, its document's database is
  // not open, or it has no such node). False when there is something to
  // copy but the copy is in no domain.
  bool execute() override;

  // The prototype of `origin` as above, or null.
  static const DbObj* prototypeOf(const DbObj& origin);
};

#endif
