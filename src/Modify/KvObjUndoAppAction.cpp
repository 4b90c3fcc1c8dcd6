/*
 * Carries the application action from the constructor argument or a copied action into appAction_,
 * where the base class reaches it through action().
 */
#include <kestrelmodel/Modify/KvObjUndoAppAction.h>

KvObjUndoAppAction::KvObjUndoAppAction(KvObj& object, RTAutoPtr<ApiAction> appAction)
    : KvObjExecuteAppActionBase(object), appAction_(appAction) {}

KvObjUndoAppAction::KvObjUndoAppAction(const KvObjUndoAppAction& other)
    : KvObjExecuteAppActionBase(other), appAction_(other.appAction_) {}

KvObjUndoAppAction::~KvObjUndoAppAction() = default;
