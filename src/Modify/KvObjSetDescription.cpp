#include <kestrelmodel/Modify/KvObjSetDescription.h>

#include <typeinfo>

#include <kestrelmodel/host/KvExecute/KvExHistory.h>
#include <kestrelmodel/host/KvExecute/KvExMemory.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjTextNormalization.h>

KvObjSetDescription::KvObjSetDescription(KvObj& object, const RWClassicWString& newText)
    : KvExAction(object), newDescription(newText) {}

KvObjSetDescription::KvObjSetDescription(const KvObjSetDescription& other)
    : KvExAction(other), oldDescription(other.oldDescription), newDescription(other.newDescription) {}

KvObjSetDescription::~KvObjSetDescription() = default;

bool KvObjSetDescription::actsAloneWhereUnheard() const {
  // A derived action may run more of the protocol than this class does.
  return typeid(*this) == typeid(KvObjSetDescription);
}

KvObj& KvObjSetDescription::kvObj() const { return static_cast<KvObj&>(object()); }

bool KvObjSetDescription::act() {
  // Normalising comes first, so that the text stored and the text kept for labels are the same.
  adjustNewDescription();
  // Has to be saved before setDescription replaces it.
  oldDescription = kvObj().description();
  kvObj().setDescription(newDescription);
  return true;
}

void KvObjSetDescription::adjustNewDescription() { kvNormalizeThroughNarrow(newDescription); }

KvExAspectActionList& KvObjSetDescription::aspectActionTypeList() const {
  return KvExAspectActionsMap::the().wmObjSetDescriptionList;
}

RTAutoPtr<KvExAction> KvObjSetDescription::createUndoAction() {
  // Must be asked before act: the object's present text becomes the one to restore, and after act
  // that would already be the new text.
  auto* undo = new KvObjSetDescription(kvObj(), kvObj().description());
  // Until the undo runs, its old text is the text this change sets, for the
  // step's label; it shares this action's text.
  undo->oldDescription = newDescription;
  return RTAutoPtr<KvExAction>(undo);
}

size_t KvObjSetDescription::historyBytes() const {
  return KvExAction::historyBytes() + kvExStringShareBytes(oldDescription) + kvExStringShareBytes(newDescription);
}

std::string KvObjSetDescription::historyLabel(bool redoing) const {
  // Both directions name the text of the original change. For a change from "a" to "b", the undo
  // holds new "a" and old "b", so redoing false gives "b"; an action setting "b" again gives "b"
  // with redoing true.
  return "describe " + kvExKeyText(object()) + " as " + kvExLabelText(redoing ? newDescription : oldDescription);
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
  // The widened text still passes through the normalisation in act.
  KvObjSetDescription action(object, kvWidenNarrow(text));
  return action.execute();
}
