// Runs the undo action that an application action produced, on a model
// object, through the framework (see KvObjExecuteAppActionBase), and owns it.
// Its own undo is again a KvObjUndoAppAction, wrapping the undo that its
// application action supplies (the redo), and so on down the chain.
//
// Ownership moves with the RTAutoPtr: copying the action hands the
// application action to the copy, and only the copy deletes it. Not
// synchronised.
#ifndef KV_SRC_MODIFY_KVOBJUNDOAPPACTION_H
#define KV_SRC_MODIFY_KVOBJUNDOAPPACTION_H

#include <kestrelmodel/Modify/KvObjExecuteAppActionBase.h>

class KV_API KvObjUndoAppAction : public KvObjExecuteAppActionBase {
 public:
  // Takes over `appAction`'s pointer and owns flag; the argument is released.
  // An empty one makes act fail with a report.
  KvObjUndoAppAction(KvObj& object, RTAutoPtr<ApiAction> appAction);
  // The application action passes from `other` to the copy: `other` keeps
  // pointing at it but no longer deletes it, so `other` must not run once the
  // copy is gone.
  KvObjUndoAppAction(const KvObjUndoAppAction& other);
  // Deletes the application action when it still owns it.
  ~KvObjUndoAppAction() override;

 protected:
  ApiAction* action() const override { return appAction_.get(); }

 private:
  RTAutoPtr<ApiAction> appAction_;  // owned unless passed on to a copy
};

#endif
