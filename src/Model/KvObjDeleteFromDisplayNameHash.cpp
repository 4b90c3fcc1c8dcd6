#include "Model/KvObjDeleteFromDisplayNameHash.h"

#include "Database/DbDatabase.h"
#include "Model/KvObjRestoreFromDisplayNameHash.h"

KvObjDeleteFromDisplayNameHash::~KvObjDeleteFromDisplayNameHash() = default;

bool KvObjDeleteFromDisplayNameHash::act() {
  auto& obj = static_cast<KvObj&>(object());
  RWClassicWString name = obj.displayName();
  // An object in no database has no index to leave: nothing to do.
  if (DbDatabase* db = obj.database()) db->displayNameMap().removeNode(name, &obj);
  return true;
}

KvExAspectActionList& KvObjDeleteFromDisplayNameHash::aspectActionTypeList() const {
  return KvExAspectActionsMap::the().emptyList;
}

RTAutoPtr<KvExAction> KvObjDeleteFromDisplayNameHash::createUndoAction() {
  return RTAutoPtr<KvExAction>(new KvObjRestoreFromDisplayNameHash(static_cast<KvObj&>(object())));
}
