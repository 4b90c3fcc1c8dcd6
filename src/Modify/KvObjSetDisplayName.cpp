#include <kestrelmodel/Modify/KvObjSetDisplayName.h>

#include <typeinfo>

#include <kestrelmodel/host/ApiBaseTools/ApiSysStringConvertors.h>
#include <kestrelmodel/host/KvExecute/KvExHistory.h>
#include <kestrelmodel/host/KvExecute/KvExMemory.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjTextNormalization.h>

KvObjSetDisplayName::KvObjSetDisplayName(KvObj& object, const RWClassicWString& newName)
    : KvExAction(object), newDisplayName(newName) {}

KvObjSetDisplayName::KvObjSetDisplayName(const KvObjSetDisplayName& other)
    : KvExAction(other), oldDisplayName(other.oldDisplayName), newDisplayName(other.newDisplayName) {}

KvObjSetDisplayName::~KvObjSetDisplayName() = default;

bool KvObjSetDisplayName::actsAloneWhereUnheard() const {
  // A derived action may run more of the protocol than this class does.
  return typeid(*this) == typeid(KvObjSetDisplayName);
}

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
  auto* undo = new KvObjSetDisplayName(kvObj(), kvObj().displayName());
  // Until the undo runs (its act sets it again), its old name is the name
  // this rename gives, for the step's label; it shares this action's text.
  undo->oldDisplayName.name() = newDisplayName.name();
  return RTAutoPtr<KvExAction>(undo);
}

size_t KvObjSetDisplayName::historyBytes() const {
  // A name shared with the object or the index counts for its share.
  return KvExAction::historyBytes() + kvExStringShareBytes(oldDisplayName.name()) +
         kvExStringShareBytes(newDisplayName.name());
}

// As an undo, the name the step gave is the old name set aside for it; as a
// redo, the name to set.
std::string KvObjSetDisplayName::historyLabel(bool redoing) const {
  return "rename " + kvExKeyText(object()) + " to " +
         kvExLabelText(redoing ? newDisplayName.name() : oldDisplayName.name());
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
