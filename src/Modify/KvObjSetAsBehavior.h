// The base of the undoable switches of a model object to the persistent
// (KvObjSetAsPersistent) or the transient (KvObjSetAsTransient) behaviour.
// A switch runs the matching approval first, then sets the behaviour through
// the behaviour manager. It refuses to run while observers hear of an undo or
// a redo (reporting "APIFUNCKV_ACTION_IN_UNDO_OBSERVER" to apiErr). Its undo
// is chosen from the behaviour the object has before the switch: when that
// behaviour has tag 2 (made in the open transaction), a KvExSetNodeBehavior
// that puts that very behaviour back (the node stays; only the undo of its
// creation deletes it); otherwise the switch back to the other kind, or
// nothing, by the behaviour's persistence flag (createBehaviorUndoAction).
#ifndef KV_SRC_MODIFY_KVOBJSETASBEHAVIOR_H
#define KV_SRC_MODIFY_KVOBJSETASBEHAVIOR_H

#include <kestrelmodel/host/ApiBaseKv/ApiObjBehaviorTag.h>
#include <kestrelmodel/host/KvExecute/KvExAction.h>
#include <kestrelmodel/Export/KvExport.h>

class KvObj;

class KV_API KvObjSetAsBehavior : public KvExAction {
 public:
  // `object` must outlive the action.
  explicit KvObjSetAsBehavior(KvObj& object);
  KvObjSetAsBehavior(const KvObjSetAsBehavior& other);
  ~KvObjSetAsBehavior() override;

 protected:
  KvObj& kvObj() const;

 private:
  // No aspect actions of its own (the approvals have theirs).
  KvExAspectActionList& aspectActionTypeList() const override;
  // Asked before act: it depends on the behaviour the object has then.
  RTAutoPtr<KvExAction> createUndoAction() override;
  // The behaviour of getBehaviorType(), whatever the object has now.
  const KvExNodeBehavior* getBehavior() const override;
  // False, with the report, while observers hear of an undo or redo.
  bool canExecute() override;

  // A new undo action for an object whose behaviour is not tag 2; the
  // caller owns it.
  virtual KvExAction* createBehaviorUndoAction() = 0;
  // The tag the switch sets.
  virtual ApiObjBehaviorTag getBehaviorType() const = 0;
};

#endif
