/*
 * Carries a pseudo action through a framework run that changes nothing itself: act just succeeds,
 * while observer calls are forwarded to the held pseudo action with the object's id, fetched anew
 * for each call. One constructor clones what it is given, the other takes ownership, and
 * createUndoAction uses the second to hand over clones it has just made.
 */
#include <kestrelmodel/Modify/KvObjExecuteAppPseudoActionObserver.h>

#include <kestrelmodel/Model/KvObj.h>

namespace {
// Turns a null pointer into an empty result, so callers can clone without testing first.
RTAutoPtr<ApiPseudoAction> cloneOf(const ApiPseudoAction* p) {
  return p ? p->clone() : RTAutoPtr<ApiPseudoAction>();
}
}  // namespace

KvObjExecuteAppPseudoActionObserver::KvObjExecuteAppPseudoActionObserver(KvObj& object, ApiPseudoAction* pseudoAction)
    : KvExAction(object), pseudoAction_(cloneOf(pseudoAction)) {
  // The clone is asked, not the caller's pseudo action, and only when there is one.
  if (pseudoAction_) undoPseudoAction_ = pseudoAction_->undoActionForObserver();
}

KvObjExecuteAppPseudoActionObserver::KvObjExecuteAppPseudoActionObserver(KvObj& object,
                                                                         RTAutoPtr<ApiPseudoAction> pseudoAction,
                                                                         RTAutoPtr<ApiPseudoAction> undoPseudoAction)
    : KvExAction(object), pseudoAction_(pseudoAction), undoPseudoAction_(undoPseudoAction) {}

KvObjExecuteAppPseudoActionObserver::KvObjExecuteAppPseudoActionObserver(
    const KvObjExecuteAppPseudoActionObserver& other)
    : KvExAction(other),
      pseudoAction_(other.pseudoAction_),
      undoPseudoAction_(other.undoPseudoAction_),
      immediate_(other.immediate_) {}

KvObjExecuteAppPseudoActionObserver::~KvObjExecuteAppPseudoActionObserver() = default;

// The downcast is unchecked; it holds because the constructors take a KvObj and pass it to the
// base.
KvObj& KvObjExecuteAppPseudoActionObserver::kvObj() const { return static_cast<KvObj&>(object()); }

ApiId KvObjExecuteAppPseudoActionObserver::objectId() const {
  ApiId id;
  object().getApiId(id);
  return id;
}

bool KvObjExecuteAppPseudoActionObserver::executeOneObserver(ApiBaseObserverAct* observer) {
  return pseudoAction_ ? pseudoAction_->executeOneObserver(objectId(), observer) : true;
}

bool KvObjExecuteAppPseudoActionObserver::act() { return true; }

KvExAspectActionList& KvObjExecuteAppPseudoActionObserver::aspectActionTypeList() const {
  return KvExAspectActionsMap::the().emptyList;
}

RTAutoPtr<KvExAction> KvObjExecuteAppPseudoActionObserver::createUndoAction() {
  if (!undoPseudoAction_) return RTAutoPtr<KvExAction>();
  // Fresh clones: the undo must not depend on this action living on. Made one
  // after the other, so that applications see a fixed order of clone calls.
  RTAutoPtr<ApiPseudoAction> pseudo = cloneOf(undoPseudoAction_.get());
  // pseudoAction_ may be empty here; the undo then has no undo of its own.
  RTAutoPtr<ApiPseudoAction> undo = cloneOf(pseudoAction_.get());
  return RTAutoPtr<KvExAction>(new KvObjExecuteAppPseudoActionObserver(kvObj(), pseudo, undo));
}

// Points into this action, so the result is valid only while the action lives.
KvExObserverBaseExecuter* KvObjExecuteAppPseudoActionObserver::nestedObserversExecuter() { return &immediate_; }

RTAutoPtr<ApiObjObserverData> KvObjExecuteAppPseudoActionObserver::observerData() const {
  return pseudoAction_ ? pseudoAction_->observerData(objectId()) : RTAutoPtr<ApiObjObserverData>();
}
