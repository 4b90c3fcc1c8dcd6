/*
 * Tells observers of a pseudo action before and after it acts, by running two observer actions
 * that live on the stack around a direct call of act. The pseudo actions both notifications need
 * are made first, so an empty clone stops the run before anyone is told. After that, each step
 * runs only if the one before it succeeded.
 */
#include <kestrelmodel/Modify/KvObjExecuteAppPseudoAction.h>

#include <kestrelmodel/host/ApiBaseKv/ApiPseudoDefaultUndoAction.h>
#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjExecuteAppPseudoActionObserver.h>

KvObjExecuteAppPseudoAction::KvObjExecuteAppPseudoAction(KvObj& object, ApiPseudoAction* pseudoAction)
    : object_(object), pseudoAction_(pseudoAction) {}

KvObjExecuteAppPseudoAction::KvObjExecuteAppPseudoAction(const KvObjExecuteAppPseudoAction& other)
    : object_(other.object_), pseudoAction_(other.pseudoAction_) {}

KvObjExecuteAppPseudoAction::~KvObjExecuteAppPseudoAction() = default;

bool KvObjExecuteAppPseudoAction::execute() {
  if (!pseudoAction_) {
    apiReport("APIFUNCKV_NULL_PSEUDO_ACTION", __FILE__, "KvObjExecuteAppPseudoAction::execute", __LINE__);
    return false;
  }
  RTAutoPtr<ApiPseudoAction> undo = pseudoAction_->undoActionForObserver();
  RTAutoPtr<ApiPseudoAction> clone = pseudoAction_->clone();
  if (!clone) {
    apiReport("APIFUNCKV_PSEUDO_ACTION_NOT_CLONED", __FILE__, "KvObjExecuteAppPseudoAction::execute", __LINE__);
    return false;
  }
  RTAutoPtr<ApiPseudoAction> undoOfUndo;
  RTAutoPtr<ApiPseudoAction> undoOfClone;
  if (undo) {
    // Both default undo actions are built while `undo` and `clone` still hold something: passing
    // those pointers by value to an observer action below empties them.
    undoOfUndo.reset(new ApiPseudoDefaultUndoAction(*undo));
    undoOfClone.reset(new ApiPseudoDefaultUndoAction(*clone));
  }

  // Each observer action owns what it is given from here on; what was not
  // handed over ends with this call.
  KvObjExecuteAppPseudoActionObserver before(object_, undoOfUndo, undo);
  if (!before.execute()) return false;

  ApiId id;
  object_.getApiId(id);
  // The caller's own pseudo action acts here; the clone serves the second notification.
  if (!pseudoAction_->act(id)) return false;

  KvObjExecuteAppPseudoActionObserver after(object_, clone, undoOfClone);
  return after.execute();
}
