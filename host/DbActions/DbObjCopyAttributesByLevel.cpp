/*
 * Gathers the origin's passing attributes by value, then writes them to the copy's manager, which
 * is asked for only once there is something to write.
 */
#include <kestrelmodel/host/DbActions/DbObjCopyAttributesByLevel.h>

#include <vector>

#include <kestrelmodel/host/Attributes/AttrMgr.h>
#include <kestrelmodel/host/Database/DbDomain.h>

DbObjCopyAttributesByLevel::DbObjCopyAttributesByLevel(DbObj& copy, const DbDomain& copyLevel, const DbObj& origin,
                                                       const DbDomain& originLevel, const AttrTypeFilter& filter,
                                                       bool keepCopysOwn)
    : DbObjCopyAttributes(copy, origin),
      copyLevel_(copyLevel),
      originLevel_(originLevel),
      filter_(filter),
      keepCopysOwn_(keepCopysOwn) {}

bool DbObjCopyAttributesByLevel::execute() {
  const AttrMgr* from = origin().getLevelAttrMgr(originLevel_);
  if (!from) return true;
  // Taken as values first: the copy may be the origin, at the same level.
  std::vector<AttrObj> passing;
  for (const AttrObj* a : from->attributes())
    if (filter_.isTypeOn(a->type())) passing.push_back(*a);
  if (passing.empty()) return true;  // no empty manager made for nothing
  AttrMgr* to = copy().levelAttrMgr(copyLevel_);
  // Nothing has been written yet, so this failure leaves the copy's attributes as they were.
  if (!to) return false;
  for (const AttrObj& a : passing) {
    // When copy and origin are one object at one level, each name is found here and nothing is
    // written.
    if (keepCopysOwn_ && to->get(a.name())) continue;
    to->set(a.name(), a.type(), a.value());
  }
  return true;
}
