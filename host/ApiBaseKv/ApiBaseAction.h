// Application actions: operations that application modules define on model
// objects. An application action acts on the object named by an ApiId and
// knows nothing of the action framework; the model library's bridge actions
// bind one to a model object and run it with the framework's observers and
// undo (docs/application-actions.md).
//
// ApiBaseAction is the root of every kind:
//   ApiAction            a plain action with an undo of its own kind
//   ApiPseudoAction      acts outside the framework; observers hear of it
//                        through two notifications around its act
//   ApiBaseNestedAction  runs inside the framework's nested, alerting run
//
// Ownership: an application action is owned by whoever made it unless it is
// handed over in an RTAutoPtr. Observer data it returns belongs to the
// caller. Not synchronised: one thread at a time, as the framework.
#ifndef KV_HOST_APIBASEKV_APIBASEACTION_H
#define KV_HOST_APIBASEKV_APIBASEACTION_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>
#include <kestrelmodel/host/ApiBaseKv/ApiObjObserverData.h>
#include <kestrelmodel/host/RT/RTAutoPtr.h>

class KVHOST_API ApiBaseAction {
 public:
  // How the observers of the framework action that runs this application
  // action are told. The underlying type is fixed so that any int an
  // application casts into it is a valid value; bridges treat a value other
  // than these three as immediate (and report it).
  enum ObserverExecutionMode : int {
    kObserversImmediate = 0,  // told at once, after act; one refusal fails the run
    kObserversIgnored = 1,    // not told
    kObserversDelayed = 2,    // told when the outermost running action or the
                              // open transaction ends
  };

  virtual ~ApiBaseAction();

  // Performs the action on the object `id` names; true is success.
  virtual bool act(ApiId id) = 0;
  // Observer data for the change, owned by the caller; may be empty. The
  // default is empty.
  virtual RTAutoPtr<ApiObjObserverData> observerData(ApiId id) const;
  // Tells one observer of the change to `id`; false is the observer's
  // refusal. The default calls the observer's objModified with `id` and this
  // action's observerData (null when empty); it answers false for a null
  // observer.
  virtual bool executeOneObserver(ApiId id, ApiBaseObserverAct* observer);
  // Asked each time the bridge chooses how to tell observers. Default:
  // kObserversImmediate.
  virtual ObserverExecutionMode nestedObserversExecutionMode() const;
  virtual bool isNestedAction() const = 0;
  virtual bool isCreationAction() const = 0;
  virtual bool isPseudoAction() const = 0;

 protected:
  ApiBaseAction() = default;
  ApiBaseAction(const ApiBaseAction&) = default;
  ApiBaseAction& operator=(const ApiBaseAction&) = default;
};

#endif
