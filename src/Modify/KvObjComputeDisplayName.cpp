/*
 * Publishes the given name as aspect data, which is all that act does before reporting success.
 * The name is held in a member because the aspect data refers to it.
 */
#include <kestrelmodel/Modify/KvObjComputeDisplayName.h>

#include <kestrelmodel/Model/KvObj.h>

KvObjComputeDisplayName::KvObjComputeDisplayName(KvObj& object, const RWClassicWString& name)
    : KvExNestedAction(object), givenName(name) {}

KvObjComputeDisplayName::KvObjComputeDisplayName(const KvObjComputeDisplayName& other)
    : KvExNestedAction(other), givenName(other.givenName) {}

KvObjComputeDisplayName::~KvObjComputeDisplayName() = default;

bool KvObjComputeDisplayName::act() {
  // Set here and not in a constructor, so a copy publishes its own givenName.
  initAspectActionsData();
  return true;
}

void KvObjComputeDisplayName::initAspectActionsData() { aspectDataList().setAspectData(8, givenName); }

KvExAspectActionList& KvObjComputeDisplayName::aspectActionTypeList() const {
  return KvExAspectActionsMap::the().wmObjComputeDisplayNameList;
}
