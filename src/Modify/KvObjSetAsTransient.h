// The undoable switch of a model object to the transient behaviour (tag 1),
// after KvObjApproveTransience approves it. Observers hear of it through
// objSetAsTransient with observer data 17. See KvObjSetAsBehavior for the undo.
#ifndef KV_SRC_MODIFY_KVOBJSETASTRANSIENT_H
#define KV_SRC_MODIFY_KVOBJSETASTRANSIENT_H

#include <kestrelmodel/Modify/KvObjSetAsBehavior.h>

class KV_API KvObjSetAsTransient : public KvObjSetAsBehavior {
 public:
  // `object` must outlive the action.
  explicit KvObjSetAsTransient(KvObj& object);
  KvObjSetAsTransient(const KvObjSetAsTransient& other);
  ~KvObjSetAsTransient() override;

 private:
  bool executeOneObserver(ApiBaseObserverAct* observer) override;
  // False, the behaviour unchanged, when the approval refuses.
  bool act() override;
  // Type 17, nothing else.
  RTAutoPtr<ApiObjObserverData> observerData() const override;
  KvExAction* createBehaviorUndoAction() override;
  ApiObjBehaviorTag getBehaviorType() const override { return 1; }
};

#endif
