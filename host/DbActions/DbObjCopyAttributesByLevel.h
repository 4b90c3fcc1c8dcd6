// Copies the origin's attributes at one level (originLevel, one of the
// origin's enclosing domains) onto the copy at another (copyLevel, one of the
// copy's), those of the types the filter lets through. keepCopysOwn says
// what happens to an attribute the copy already has under the same name at
// its level: kept (true) or replaced by the origin's (false).
#ifndef KV_HOST_DBACTIONS_DBOBJCOPYATTRIBUTESBYLEVEL_H
#define KV_HOST_DBACTIONS_DBOBJCOPYATTRIBUTESBYLEVEL_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/Attributes/AttrTypeFilter.h>
#include <kestrelmodel/host/DbActions/DbObjCopyAttributes.h>

class DbDomain;

class KVHOST_API DbObjCopyAttributesByLevel : public DbObjCopyAttributes {
 public:
  // The levels must outlive the copier; the filter is copied.
  DbObjCopyAttributesByLevel(DbObj& copy, const DbDomain& copyLevel, const DbObj& origin, const DbDomain& originLevel,
                             const AttrTypeFilter& filter, bool keepCopysOwn);

  // True when everything that passes was copied, also when the origin has
  // nothing at its level. False when there is something to copy but
  // copyLevel does not enclose the copy.
  bool execute() override;

 private:
  const DbDomain& copyLevel_;
  const DbDomain& originLevel_;
  AttrTypeFilter filter_;
  bool keepCopysOwn_;
};

#endif
