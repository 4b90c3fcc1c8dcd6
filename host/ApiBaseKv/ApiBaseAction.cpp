/*
 * Supplies the defaults of an application action; executeOneObserver asks the virtual observerData
 * anew on each call, so overriding that alone changes what an observer is handed.
 */
#include <kestrelmodel/host/ApiBaseKv/ApiBaseAction.h>

ApiBaseAction::~ApiBaseAction() = default;

RTAutoPtr<ApiObjObserverData> ApiBaseAction::observerData(ApiId) const { return RTAutoPtr<ApiObjObserverData>(); }

bool ApiBaseAction::executeOneObserver(ApiId id, ApiBaseObserverAct* observer) {
  if (!observer) return false;
  RTAutoPtr<ApiObjObserverData> data = observerData(id);
  return observer->objModified(id, data.get());
}

ApiBaseAction::ObserverExecutionMode ApiBaseAction::nestedObserversExecutionMode() const { return kObserversImmediate; }
