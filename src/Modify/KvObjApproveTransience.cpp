#include <kestrelmodel/Modify/KvObjApproveTransience.h>

#include <kestrelmodel/Modify/KvObjApprovePersistence.h>

KvObjApproveTransience::~KvObjApproveTransience() = default;

bool KvObjApproveTransience::act() {
  ApiObjType type;
  object().getApiType(type);
  return !type.isOfType(0);
}

KvExAspectActionList& KvObjApproveTransience::aspectActionTypeList() const {
  return KvExAspectActionsMap::the().kvObjApproveTransienceList;
}

RTAutoPtr<KvExAction> KvObjApproveTransience::createUndoAction() { return kvObjApprovalUndoAction(object()); }
