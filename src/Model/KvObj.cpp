#include "Model/KvObj.h"

#include "Database/DbDatabase.h"
#include "Model/KvObjComputeModificationInDomain.h"
#include "Model/KvObjDeleteFromDisplayNameHash.h"
#include "Model/KvObjRestoreFromDisplayNameHash.h"

KvObj::KvObj() = default;

KvObj::~KvObj() = default;

bool KvObj::isModified(const DbDomain& domain) const {
  KvObjComputeModificationInDomain visitor(domain);
  applyToAspects(visitor);
  return visitor.isModified();
}

void KvObj::setDisplayName(const RWClassicWString& name) {
  // The index is told first, so it sees both the old and the new name.
  if (DbDatabase* db = database()) db->displayNameMap().renameNode(displayName_, this, name);
  displayName_ = name;
}

void KvObj::setDescription(const RWClassicWString& text) { description_ = text; }

RTAutoPtr<DbAction> KvObj::createDbDisplayNameMapAdder() {
  return RTAutoPtr<DbAction>(new KvObjRestoreFromDisplayNameHash(*this));
}

RTAutoPtr<DbAction> KvObj::createDbDisplayNameMapRemover() {
  return RTAutoPtr<DbAction>(new KvObjDeleteFromDisplayNameHash(*this));
}
