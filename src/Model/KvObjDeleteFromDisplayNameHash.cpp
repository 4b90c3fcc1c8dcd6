#include <kestrelmodel/Model/KvObjDeleteFromDisplayNameHash.h>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/Model/KvObjRestoreFromDisplayNameHash.h>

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
  // Asked just before act, so the name is the one act will use. An object
  // that is not in the index loses nothing: putting it in on undo would add
  // an entry that was never there.
  auto& obj = static_cast<KvObj&>(object());
  DbDatabase* db = obj.database();
  if (!db || !db->displayNameMap().contains(obj.displayName(), &obj)) return RTAutoPtr<KvExAction>();
  return RTAutoPtr<KvExAction>(new KvObjRestoreFromDisplayNameHash(obj));
}
