// Computes a model object's display name through the aspect actions of
// wmObjComputeDisplayNameList: the action hands them the given name as
// aspect data 8 and changes nothing itself. A nested action: what the aspect
// actions run is undone with it.
#ifndef KV_SRC_MODIFY_KVOBJCOMPUTEDISPLAYNAME_H
#define KV_SRC_MODIFY_KVOBJCOMPUTEDISPLAYNAME_H

#include <kestrelmodel/host/ApiBaseKv/ApiData.h>
#include <kestrelmodel/host/KvExecute/KvExNestedAction.h>
#include <kestrelmodel/Export/KvExport.h>

class KvObj;

class KV_API KvObjComputeDisplayName : public KvExNestedAction {
 public:
  // `object` must outlive the action.
  KvObjComputeDisplayName(KvObj& object, const RWClassicWString& name);
  KvObjComputeDisplayName(const KvObjComputeDisplayName& other);
  ~KvObjComputeDisplayName() override;

 private:
  bool act() override;
  KvExAspectActionList& aspectActionTypeList() const override;
  void initAspectActionsData();

  ApiDisplayName givenName;  // handed to the aspect actions by reference
};

#endif
