// A pseudo action: an application action that changes its object by its own
// act, outside the framework. Observers hear of it through two framework
// notifications, one before and one after act (KvObjExecuteAppPseudoAction),
// and the undo of those notifications tells observers with the pseudo action
// that stands for its undo (undoActionForObserver). The bridge keeps clones,
// never the caller's pseudo action. Not synchronised.
#ifndef KV_HOST_APIBASEKV_APIPSEUDOACTION_H
#define KV_HOST_APIBASEKV_APIPSEUDOACTION_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/ApiBaseKv/ApiBaseAction.h>

class KVHOST_API ApiPseudoAction : public ApiBaseAction {
 public:
  ~ApiPseudoAction() override;

  // An owned copy of the same dynamic type. The bridge needs one for every
  // notification it keeps; an empty answer makes the bridge refuse to run it.
  virtual RTAutoPtr<ApiPseudoAction> clone() const = 0;
  // A new pseudo action, owned by the caller, that stands for this one's undo
  // when observers are told; empty when there is none.
  virtual RTAutoPtr<ApiPseudoAction> undoActionForObserver() const = 0;

  // A pseudo action is neither nested nor creating.
  bool isNestedAction() const override { return false; }
  bool isCreationAction() const override { return false; }
  bool isPseudoAction() const override { return true; }

 protected:
  ApiPseudoAction() = default;
  ApiPseudoAction(const ApiPseudoAction&) = default;
};

#endif
