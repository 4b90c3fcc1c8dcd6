// Runs an application action that the caller supplies and keeps owning, on a
// model object, through the framework (see KvObjExecuteAppActionBase). Its
// undo is a KvObjUndoAppAction owning the application's undo action.
//
// The caller keeps the application action alive as long as this action, its
// copies, or anything the framework keeps of them can reach it. The undo
// actions made from it do not refer to it. Not synchronised.
#ifndef KV_SRC_MODIFY_KVOBJEXECUTEAPPACTION_H
#define KV_SRC_MODIFY_KVOBJEXECUTEAPPACTION_H

#include <kestrelmodel/Modify/KvObjExecuteAppActionBase.h>

class KV_API KvObjExecuteAppAction : public KvObjExecuteAppActionBase {
 public:
  // `appAction` is not owned and may be null (act then fails with a report).
  KvObjExecuteAppAction(KvObj& object, ApiAction* appAction);
  // The copy refers to the same application action.
  KvObjExecuteAppAction(const KvObjExecuteAppAction& other);
  ~KvObjExecuteAppAction() override;

 protected:
  ApiAction* action() const override { return appAction_; }

 private:
  ApiAction* appAction_;  // not owned
};

#endif
