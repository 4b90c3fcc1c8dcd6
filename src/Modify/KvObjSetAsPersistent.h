// The undoable switch of a model object to the persistent behaviour (tag 0),
// after KvObjApprovePersistence approves it. Observers hear of it through
// objSetAsPersistent with observer data 16. See KvObjSetAsBehavior for the undo.
#ifndef KV_SRC_MODIFY_KVOBJSETASPERSISTENT_H
#define KV_SRC_MODIFY_KVOBJSETASPERSISTENT_H

#include <kestrelmodel/Modify/KvObjSetAsBehavior.h>

class KV_API KvObjSetAsPersistent : public KvObjSetAsBehavior {
 public:
  // `object` must outlive the action.
  explicit KvObjSetAsPersistent(KvObj& object);
  KvObjSetAsPersistent(const KvObjSetAsPersistent& other);
  ~KvObjSetAsPersistent() override;

 private:
  bool executeOneObserver(ApiBaseObserverAct* observer) override;
  // False, the behaviour unchanged, when the approval refuses.
  bool act() override;
  // Type 16, nothing else.
  RTAutoPtr<ApiObjObserverData> observerData() const override;
  KvExAction* createBehaviorUndoAction() override;
  ApiObjBehaviorTag getBehaviorType() const override { return 0; }
};

#endif
