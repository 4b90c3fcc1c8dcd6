// An application action that runs inside the framework's nested, alerting run
// (KvObjExecuteNestedAppAction): what actions its act runs are recorded and
// undone together. A creating nested action names the behaviour its object is
// to get. Not synchronised.
#ifndef KV_HOST_APIBASEKV_APIBASENESTEDACTION_H
#define KV_HOST_APIBASEKV_APIBASENESTEDACTION_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/ApiBaseKv/ApiBaseAction.h>
#include <kestrelmodel/host/ApiBaseKv/ApiObjBehaviorTag.h>

class KVHOST_API ApiBaseNestedAction : public ApiBaseAction {
 public:
  ~ApiBaseNestedAction() override;

  // The behaviour a creating action asks for its object (ApiObjBehaviorTag).
  // Asked only when isCreationAction() is true.
  virtual ApiObjBehaviorTag behaviorTag() = 0;

 protected:
  ApiBaseNestedAction() = default;
  ApiBaseNestedAction(const ApiBaseNestedAction&) = default;
};

#endif
