#include <kestrelmodel/Modify/KvObjSetDescription.h>

#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjTextNormalization.h>

KvObjSetDescription::KvObjSetDescription(KvObj& object, const RWClassicWString& newText)
    : KvExAction(object), newDescription(newText) {}

KvObjSetDescription::KvObjSetDescription(const KvObjSetDescription& other)
    : KvExAction(other), oldDescription(other.oldDescription), newDescription(other.newDescription) {}

KvObjSetDescription::~KvObjSetDescription() = default;

KvObj& KvObjSetDescription::kvObj() const { return static_cast<KvObj&>(object()); }

bool KvObjSetDescription::act() {
  adjustNewDescription();
  oldDescription = kvObj().description();
  kvObj().setDescription(newDescription);
  return true;
}

void KvObjSetDescription::adjustNewDescription() { kvNormalizeThroughNarrow(newDescription); }

KvExAspectActionList& KvObjSetDescription::aspectActionTypeList() const {
  return KvExAspectActionsMap::the().wmObjSetDescriptionList;
}

RTAutoPtr<KvExAction> KvObjSetDescription::createUndoAction() {
  return RTAutoPtr<KvExAction>(new KvObjSetDescription(kvObj(), kvObj().description()));
}

RTAutoPtr<ApiObjObserverData> KvObjSetDescription::observerData() const {
  return RTAutoPtr<ApiObjObserverData>(new ApiObjSetDescriptionObserverData(19, oldDescription));
}

bool KvObjSetDescription::executeOneObserver(ApiBaseObserverAct* observer) {
  ApiId id;
  object().getApiId(id);
  RTAutoPtr<ApiObjObserverData> data = observerData();
  return observer->objSetDescription(id, data.get());
}

bool kvObjSetNonWideStringDescription(KvObj& object, const RWClassicCString& text) {
  KvObjSetDescription action(object, kvWidenNarrow(text));
  return action.execute();
}
