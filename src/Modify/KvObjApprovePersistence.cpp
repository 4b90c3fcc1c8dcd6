#include <kestrelmodel/Modify/KvObjApprovePersistence.h>

KvObjApprovePersistence::~KvObjApprovePersistence() = default;

bool KvObjApprovePersistence::act() {
  ApiObjType type;
  object().getApiType(type);
  if (!type.isOfType(26)) return true;
  return type.isOfType(31) || type.isOfType(196) || type.isOfType(198) || type.isOfType(30);
}

KvExAspectActionList& KvObjApprovePersistence::aspectActionTypeList() const {
  return KvExAspectActionsMap::the().kvObjApprovePersistenceList;
}

RTAutoPtr<KvExAction> KvObjApprovePersistence::createUndoAction() { return kvObjApprovalUndoAction(object()); }

RTAutoPtr<KvExAction> kvObjApprovalUndoAction(DbObj& object) {
  return RTAutoPtr<KvExAction>(new KvExNullAction(object));
}
