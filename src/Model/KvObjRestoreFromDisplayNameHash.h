// Puts a model object into its database's display-name index, under the name
// it has when the action acts. Its undo takes it out again; when the object
// is in the index already there is nothing to undo. Made only by
// KvObj::createDbDisplayNameMapAdder.
#ifndef KV_SRC_MODEL_KVOBJRESTOREFROMDISPLAYNAMEHASH_H
#define KV_SRC_MODEL_KVOBJRESTOREFROMDISPLAYNAMEHASH_H

#include <kestrelmodel/host/KvExecute/KvExAction.h>
#include <kestrelmodel/Model/KvObj.h>

class KvObjRestoreFromDisplayNameHash : public KvExAction {
 public:
  explicit KvObjRestoreFromDisplayNameHash(KvObj& object) : KvExAction(object) {}
  ~KvObjRestoreFromDisplayNameHash() override;

 private:
  bool act() override;
  KvExAspectActionList& aspectActionTypeList() const override;
  RTAutoPtr<KvExAction> createUndoAction() override;
};

#endif
