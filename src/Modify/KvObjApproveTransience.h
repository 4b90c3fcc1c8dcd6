// Whether an object's type lets it become transient: objects of type 0 are
// refused, every other object is approved. The aspect actions of
// kvObjApproveTransienceList run on the way. Changes nothing; its undo is a
// KvExNullAction. Internal to the library.
#ifndef KV_SRC_MODIFY_KVOBJAPPROVETRANSIENCE_H
#define KV_SRC_MODIFY_KVOBJAPPROVETRANSIENCE_H

#include <kestrelmodel/host/KvExecute/KvExAction.h>

class KvObjApproveTransience : public KvExAction {
 public:
  // `object` must outlive the action.
  explicit KvObjApproveTransience(DbObj& object) : KvExAction(object) {}
  ~KvObjApproveTransience() override;

  // The answer act gives for `object`, without running the action (see
  // KvObjApprovePersistence::approves).
  static bool approves(const DbObj& object);

 private:
  bool act() override;
  KvExAspectActionList& aspectActionTypeList() const override;
  RTAutoPtr<KvExAction> createUndoAction() override;
  // Its undo is a KvExNullAction: nothing to keep.
  bool undoChangesOnlyItsObject() const override { return true; }
};

#endif
