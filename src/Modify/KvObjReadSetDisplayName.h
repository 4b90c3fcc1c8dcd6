// Sets a model object's display name while its file is read: the name is
// stored exactly as read (no normalisation), there is no undo, and the
// aspect actions of kvObjReadSetDisplayNameList get the name the object had
// when this action was built (aspect data 0, an owned copy).
#ifndef KV_SRC_MODIFY_KVOBJREADSETDISPLAYNAME_H
#define KV_SRC_MODIFY_KVOBJREADSETDISPLAYNAME_H

#include <kestrelmodel/host/ApiBaseKv/ApiData.h>
#include <kestrelmodel/host/KvExecute/KvExAction.h>
#include <kestrelmodel/Export/KvExport.h>

class KvObj;

class KV_API KvObjReadSetDisplayName : public KvExAction {
 public:
  // `object` must outlive the action. Fixes the aspect data now.
  KvObjReadSetDisplayName(KvObj& object, const RWClassicWString& name);
  // Copies the name; the aspect data is what KvExAction's copy gives.
  KvObjReadSetDisplayName(const KvObjReadSetDisplayName& other);
  ~KvObjReadSetDisplayName() override;

 private:
  bool act() override;
  KvExAspectActionList& aspectActionTypeList() const override;
  RTAutoPtr<KvExAction> createUndoAction() override;
  void initAspectActionsData();

  ApiDisplayName newDisplayName;
};

#endif
