// Takes a model object out of its database's display-name index, under the
// name it has when the action acts. Its undo puts it back; when the object
// is not in the index there is nothing to undo. Made only by
// KvObj::createDbDisplayNameMapRemover.
#ifndef KV_SRC_MODEL_KVOBJDELETEFROMDISPLAYNAMEHASH_H
#define KV_SRC_MODEL_KVOBJDELETEFROMDISPLAYNAMEHASH_H

#include <kestrelmodel/host/KvExecute/KvExAction.h>
#include <kestrelmodel/Model/KvObj.h>

class KvObjDeleteFromDisplayNameHash : public KvExAction {
 public:
  explicit KvObjDeleteFromDisplayNameHash(KvObj& object) : KvExAction(object) {}
  ~KvObjDeleteFromDisplayNameHash() override;

 private:
  bool act() override;
  KvExAspectActionList& aspectActionTypeList() const override;
  RTAutoPtr<KvExAction> createUndoAction() override;
};

#endif
