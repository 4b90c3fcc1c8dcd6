#include <kestrelmodel/Modify/KvObjSetDisplayName.h>

#include <kestrelmodel/host/ApiBaseTools/ApiSysStringConvertors.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjTextNormalization.h>

KvObjSetDisplayName::KvObjSetDisplayName(KvObj& object, const RWClassicWString& newName)
    : KvExAction(object), newDisplayName(newName) {}

KvObjSetDisplayName::KvObjSetDisplayName(const KvObjSetDisplayName& other)
    : KvExAction(other), oldDisplayName(other.oldDisplayName), newDisplayName(other.newDisplayName) {}

KvObjSetDisplayName::~KvObjSetDisplayName() = default;

KvObj& KvObjSetDisplayName::kvObj() const { return static_cast<KvObj&>(object()); }

bool KvObjSetDisplayName::act() {
  adjustNewDisplayName();
  oldDisplayName.name() = kvObj().displayName();
  initAspectActionsData();
  kvObj().setDisplayName(newDisplayName.name());
  return true;
}

void KvObjSetDisplayName::adjustNewDisplayName() { kvNormalizeThroughNarrow(newDisplayName.name()); }

void KvObjSetDisplayName::initAspectActionsData() {
  // The member itself, not a copy: it lives as long as the action.
  for (DbObjAspect::Type t : {0, 9, 10}) aspectDataList().setAspectData(t, oldDisplayName);
}

KvExAspectActionList& KvObjSetDisplayName::aspectActionTypeList() const {
  return KvExAspectActionsMap::the().wmObjSetDisplayNameList;
}

RTAutoPtr<KvExAction> KvObjSetDisplayName::createUndoAction() {
  return RTAutoPtr<KvExAction>(new KvObjSetDisplayName(kvObj(), kvObj().displayName()));
}

RTAutoPtr<ApiObjObserverData> KvObjSetDisplayName::observerData() const {
  return RTAutoPtr<ApiObjObserverData>(new ApiObjSetDisplayNameObserverData(18, oldDisplayName.name()));
}

bool KvObjSetDisplayName::executeOneObserver(ApiBaseObserverAct* observer) {
  ApiId id;
  object().getApiId(id);
  RTAutoPtr<ApiObjObserverData> data = observerData();
  return observer->objSetDisplayName(id, data.get());
}

bool kvObjSetNonWideStringDisplayName(KvObj& object, const RWClassicCString& name) {
  KvObjSetDisplayName action(object, kvWidenNarrow(name));
  return action.execute();
}
