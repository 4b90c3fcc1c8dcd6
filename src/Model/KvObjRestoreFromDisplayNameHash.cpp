#include "Model/KvObjRestoreFromDisplayNameHash.h"

#include "Database/DbDatabase.h"
#include "Model/KvObjDeleteFromDisplayNameHash.h"

KvObjRestoreFromDisplayNameHash::~KvObjRestoreFromDisplayNameHash() = default;

bool KvObjRestoreFromDisplayNameHash::act() {
  auto& obj = static_cast<KvObj&>(object());
  RWClassicWString name = obj.displayName();
  if (DbDatabase* db = obj.database()) db->displayNameMap().insertNode(name, &obj);
  return true;
}

KvExAspectActionList& KvObjRestoreFromDisplayNameHash::aspectActionTypeList() const {
  return KvExAspectActionsMap::the().emptyList;
}

RTAutoPtr<KvExAction> KvObjRestoreFromDisplayNameHash::createUndoAction() {
  return RTAutoPtr<KvExAction>(new KvObjDeleteFromDisplayNameHash(static_cast<KvObj&>(object())));
}
