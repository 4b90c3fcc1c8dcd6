// A plain application action: acts on one object and supplies the action
// that undoes it, again an ApiAction, so that undo and redo chain as long as
// the application supplies undo actions. Run by KvObjExecuteAppAction; its
// undo actions by KvObjUndoAppAction, which own them. Not synchronised.
#ifndef KV_HOST_APIBASEKV_APIACTION_H
#define KV_HOST_APIBASEKV_APIACTION_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/ApiBaseKv/ApiBaseAction.h>

class KVHOST_API ApiAction : public ApiBaseAction {
 public:
  ~ApiAction() override;

  // A new action, owned by the caller, that undoes this one on the object
  // `id` names. Asked before act, so it sees the object as it was. Empty when
  // the action has no undo.
  virtual RTAutoPtr<ApiAction> createUndoAction(ApiId id) = 0;

 protected:
  ApiAction() = default;
  ApiAction(const ApiAction&) = default;
};

#endif
