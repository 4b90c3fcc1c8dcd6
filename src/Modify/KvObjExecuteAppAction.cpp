/*
 * Supplies the base class with the caller's application action; only the pointer is stored and
 * copied, and destruction leaves its target alone.
 */
#include <kestrelmodel/Modify/KvObjExecuteAppAction.h>

KvObjExecuteAppAction::KvObjExecuteAppAction(KvObj& object, ApiAction* appAction)
    : KvObjExecuteAppActionBase(object), appAction_(appAction) {}

KvObjExecuteAppAction::KvObjExecuteAppAction(const KvObjExecuteAppAction& other)
    : KvObjExecuteAppActionBase(other), appAction_(other.appAction_) {}

KvObjExecuteAppAction::~KvObjExecuteAppAction() = default;
