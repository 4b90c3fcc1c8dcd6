#include <kestrelmodel/Model/KvObjRestoreFromDisplayNameHash.h>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/Model/KvObjDeleteFromDisplayNameHash.h>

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
  // An object already in the index gains nothing: taking it out on undo
  // would remove an entry this action never made.
  auto& obj = static_cast<KvObj&>(object());
  DbDatabase* db = obj.database();
  if (!db || db->displayNameMap().contains(obj.displayName(), &obj)) return RTAutoPtr<KvExAction>();
  return RTAutoPtr<KvExAction>(new KvObjDeleteFromDisplayNameHash(obj));
}
