/*
 * Stores a display name read from a file, building a full action only when someone would notice
 * it. readName asks isHeard: if so, it executes an action whose constructor has recorded the
 * object's current name for the aspect actions; if not, it calls setDisplayName directly.
 */
#include <kestrelmodel/Modify/KvObjReadSetDisplayName.h>

#include <utility>

#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/Model/KvObj.h>

KvObjReadSetDisplayName::KvObjReadSetDisplayName(KvObj& object, const RWClassicWString& name)
    : KvExAction(object), newDisplayName(name) {
  initAspectActionsData();
}

KvObjReadSetDisplayName::KvObjReadSetDisplayName(const KvObjReadSetDisplayName& other)
    : KvExAction(other), newDisplayName(other.newDisplayName) {}

KvObjReadSetDisplayName::~KvObjReadSetDisplayName() = default;

void KvObjReadSetDisplayName::initAspectActionsData() {
  // Must be read before act, which overwrites the name without saving it.
  ApiDisplayName before(static_cast<KvObj&>(object()).displayName());
  aspectDataList().copyAspectData(0, before);  // a copy: `before` ends here
}

bool KvObjReadSetDisplayName::act() {
  static_cast<KvObj&>(object()).setDisplayName(newDisplayName.name());
  return true;
}

KvExAspectActionList& KvObjReadSetDisplayName::aspectActionTypeList() const {
  return KvExAspectActionsMap::the().kvObjReadSetDisplayNameList;
}

RTAutoPtr<KvExAction> KvObjReadSetDisplayName::createUndoAction() { return RTAutoPtr<KvExAction>(); }

bool KvObjReadSetDisplayName::isHeard() {
  // The observer manager is asked only when the aspect list is empty.
  return !KvExAspectActionsMap::the().kvObjReadSetDisplayNameList.isEmpty() || KvExObserverMgr::the().hasObservers();
}

void KvObjReadSetDisplayName::readName(KvObj& object, const RWClassicWString& name) {
  if (isHeard()) {
    KvObjReadSetDisplayName set(object, name);
    set.execute();  // always succeeds: no check, no undo
    return;
  }
  object.setDisplayName(name);
}

void KvObjReadSetDisplayName::readName(KvObj& object, RWClassicWString&& name) {
  if (isHeard()) {
    // Goes to the const overload, which asks isHeard again; the caller's string is not moved from
    // on this path.
    readName(object, static_cast<const RWClassicWString&>(name));
    return;
  }
  object.setDisplayName(std::move(name));
}
