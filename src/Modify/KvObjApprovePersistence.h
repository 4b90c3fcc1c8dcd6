// Whether an object's type lets it become persistent. act answers through
// execute: objects of type 26 are refused unless they are also of type 31,
// 196, 198 or 30; every other object is approved. The aspect actions of
// kvObjApprovePersistenceList run on the way. Changes nothing; its undo is a
// KvExNullAction. Internal to the library.
#ifndef KV_SRC_MODIFY_KVOBJAPPROVEPERSISTENCE_H
#define KV_SRC_MODIFY_KVOBJAPPROVEPERSISTENCE_H

#include <kestrelmodel/host/KvExecute/KvExAction.h>

class KvObjApprovePersistence : public KvExAction {
 public:
  // `object` must outlive the action.
  explicit KvObjApprovePersistence(DbObj& object) : KvExAction(object) {}
  ~KvObjApprovePersistence() override;

  // The answer act gives for `object`, without running the action: for a
  // caller that knows no one hears the run (no observer, nothing in
  // kvObjApprovePersistenceList).
  static bool approves(const DbObj& object);

 private:
  bool act() override;
  KvExAspectActionList& aspectActionTypeList() const override;
  RTAutoPtr<KvExAction> createUndoAction() override;
  // Its undo is a KvExNullAction: nothing to keep.
  bool undoChangesOnlyItsObject() const override { return true; }
};

// The undo of both approvals: they change nothing.
RTAutoPtr<KvExAction> kvObjApprovalUndoAction(DbObj& object);
// KvObjApproveTransience's answer; the two share what they know of types.
bool kvObjApprovesTransience(const DbObj& object);

#endif
