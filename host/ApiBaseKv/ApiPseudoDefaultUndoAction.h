// The undo that the bridge makes for a pseudo action P: it stands, for
// observers, for "P taken back". It keeps its own clone of P (owned) and
//   act                    changes nothing and answers true: the real change
//                          and its taking back are the application's;
//   observerData,          ApiBaseAction's: observers hear objModified with no
//   executeOneObserver     observer data;
//   nestedObserversExecutionMode  ApiBaseAction's (immediate);
//   clone                  a new default undo with its own clone of P;
//   undoActionForObserver  a clone of P: the undo of "P taken back" is P, so
//                          undoing the undo tells observers with P again
//                          (empty when P's clone was empty).
// Not synchronised.
#ifndef KV_HOST_APIBASEKV_APIPSEUDODEFAULTUNDOACTION_H
#define KV_HOST_APIBASEKV_APIPSEUDODEFAULTUNDOACTION_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/ApiBaseKv/ApiPseudoAction.h>

class KVHOST_API ApiPseudoDefaultUndoAction : public ApiPseudoAction {
 public:
  // Keeps a clone of `undone`; `undone` stays the caller's.
  explicit ApiPseudoDefaultUndoAction(const ApiPseudoAction& undone);
  // The copy keeps a clone of the source's pseudo action of its own.
  ApiPseudoDefaultUndoAction(const ApiPseudoDefaultUndoAction& other);
  ApiPseudoDefaultUndoAction& operator=(const ApiPseudoDefaultUndoAction&) = delete;
  ~ApiPseudoDefaultUndoAction() override;

  bool act(ApiId id) override;
  RTAutoPtr<ApiPseudoAction> clone() const override;
  RTAutoPtr<ApiPseudoAction> undoActionForObserver() const override;

  // The clone of the pseudo action this one is the undo of; null when that
  // clone was empty.
  const ApiPseudoAction* undone() const { return undone_.get(); }

 private:
  RTAutoPtr<ApiPseudoAction> undone_;  // owned
};

#endif
