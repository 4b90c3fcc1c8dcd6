/*
 * Answers the static question and the executed action from the same function, whose remembered
 * result per type is shared with the persistence approval.
 */
#include <kestrelmodel/Modify/KvObjApproveTransience.h>

#include <kestrelmodel/Modify/KvObjApprovePersistence.h>

KvObjApproveTransience::~KvObjApproveTransience() = default;

bool KvObjApproveTransience::approves(const DbObj& object) { return kvObjApprovesTransience(object); }

bool KvObjApproveTransience::act() { return approves(object()); }

KvExAspectActionList& KvObjApproveTransience::aspectActionTypeList() const {
  return KvExAspectActionsMap::the().kvObjApproveTransienceList;
}

// A null action, not an empty pointer.
RTAutoPtr<KvExAction> KvObjApproveTransience::createUndoAction() { return kvObjApprovalUndoAction(object()); }
