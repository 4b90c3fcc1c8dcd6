/*
 * Copies a model object in two stages: an allocation driven by the creator makes the node, then
 * three helpers add data from the origin. The allocation must come first, because each helper
 * writes onto the node it returned.
 */
#include <kestrelmodel/Create/KvDomainApplyCreatorForCopy.h>

#include <kestrelmodel/host/Attributes/AttrTypeFilter.h>
#include <kestrelmodel/Create/KvObjAllocator.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/DbActions/DbObjCopyAllAppObjs.h>
#include <kestrelmodel/host/DbActions/DbObjCopyAttributesByLevel.h>
#include <kestrelmodel/host/DbActions/DbObjCopyPrototypeAttributes.h>
#include <kestrelmodel/Model/KvIdentifierHelpers.h>
#include <kestrelmodel/Model/KvObj.h>

KvDomainApplyCreatorForCopy::KvDomainApplyCreatorForCopy(DbDomain& domain, DbObjCreator* creator, bool keepProtoKey)
    : domain_(&domain), creator_(creator), keepProtoKey_(keepProtoKey) {}

KvDomainApplyCreatorForCopy::~KvDomainApplyCreatorForCopy() = default;

// Shares the pointers, newObject_ included: both sides then name the same copy, and no node is
// made.
KvDomainApplyCreatorForCopy& KvDomainApplyCreatorForCopy::operator=(const KvDomainApplyCreatorForCopy& other) {
  domain_ = other.domain_;
  creator_ = other.creator_;
  newObject_ = other.newObject_;
  keepProtoKey_ = other.keepProtoKey_;
  return *this;
}

bool KvDomainApplyCreatorForCopy::execute() {
  if (!creator_) return false;
  // The cast gives null for a missing node and for a node that is no model object, so one test
  // covers both.
  auto* origin = dynamic_cast<KvObj*>(dbObj(creator_->originId()));
  if (!origin) return false;
  ApiProtoKey key;
  computeProtoKey(*origin, key);
  {
    KvObjAllocator allocator(*domain_, key);
    newObject_ = allocator.create(*creator_);
  }
  if (!newObject_) return false;
  copyAppObjs(*origin, *newObject_);
  copyPrototypeAttributes(*origin, *newObject_);
  return copyCellLevelAttributes(*origin, *newObject_);
}

void KvDomainApplyCreatorForCopy::computeProtoKey(const KvObj& origin, ApiProtoKey& key) const {
  // Within one domain the key already belongs to the origin. With origin key 7, a copy into
  // another domain asks for 7; otherwise key stays as the caller made it.
  if (keepProtoKey_ && domain_ != origin.domain()) key = origin.protoKey();
}

bool KvDomainApplyCreatorForCopy::copyAppObjs(const KvObj& origin, DbObj& copy) {
  return DbObjCopyAllAppObjs(copy, origin).execute();
}

bool KvDomainApplyCreatorForCopy::copyPrototypeAttributes(const KvObj& origin, DbObj& copy) {
  // A copy directly in its database has no level below it for them.
  if (copy.domain() == copy.database()) return true;
  return DbObjCopyPrototypeAttributes(copy, origin).execute();
}

bool KvDomainApplyCreatorForCopy::copyCellLevelAttributes(const KvObj& origin, DbObj& copy) {
  DbDatabase* copyDb = copy.database();
  AttrTypeFilter filter(true);
  filter.setTypeOff(13);
  ApiObjType type;
  origin.getApiType(type);
  // The level depends on the kind: type 92 goes from the origin's domain to the copy's domain,
  // while other types use the copy's database on both sides.
  if (type.isOfType(92)) {
    if (!copy.domain() || !origin.domain()) return false;
    return DbObjCopyAttributesByLevel(copy, *copy.domain(), origin, *origin.domain(), filter, false).execute();
  }
  if (!copyDb) return false;
  return DbObjCopyAttributesByLevel(copy, *copyDb, origin, *copyDb, filter, true).execute();
}
