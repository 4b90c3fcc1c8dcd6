/*
 * Packs the caller's plain arguments into creation data for KvObjCreator and keeps the description
 * aside. KvObjCreator::act sets the name and id first and then calls specificAct, so the
 * description is the last of the three to be set.
 */
#include <kestrelmodel/Create/KvObjBasicCreator.h>

#include <string>

#include <kestrelmodel/Model/KvObj.h>

namespace {
ApiObjectCreationData creationData(std::string_view name, ApiObjBehaviorTag behavior, const ApiGlobalUniqueId& id) {
  ApiObjectCreationData data;
  data.name = RWClassicCString(std::string(name));
  data.behaviorTag = behavior;
  data.globalUniqueId = id;
  return data;
}
}  // namespace

KvObjBasicCreator::KvObjBasicCreator(std::string_view name, std::string_view description, ApiObjBehaviorTag behavior,
                                     const ApiGlobalUniqueId& id)
    : KvObjCreator(creationData(name, behavior, id)), description_(std::string(description)) {}

KvObjBasicCreator::KvObjBasicCreator(const KvObjBasicCreator& other) = default;

KvObjBasicCreator::~KvObjBasicCreator() = default;

bool KvObjBasicCreator::specificAct() {
  KvObj* obj = kvObject();
  if (!obj) return false;
  // An empty description is skipped, so setDescription is not called for it. Pure ASCII text takes
  // the plain widening; text with any other byte has to be decoded as multi-byte.
  if (!description_.isNull())
    obj->setDescription(description_.isAscii() ? RWClassicWString(description_, RWClassicWString::ascii)
                                               : RWClassicWString(description_, RWClassicWString::multiByte));
  return true;
}

// KvObjCreator declares this pure again, so the list of DbObjCreator has to be named explicitly.
KvExAspectActionList& KvObjBasicCreator::aspectActionTypeList() const { return DbObjCreator::aspectActionTypeList(); }

RTAutoPtr<KvExAction> KvObjBasicCreator::createUndoAction() { return RTAutoPtr<KvExAction>(); }
