#include <kestrelmodel/Create/KvObjCreator.h>

#include <utility>

#include <kestrelmodel/host/DbActions/DbObjSetGlobalUniqueId.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>
#include <kestrelmodel/Model/KvObj.h>

KvObjCreator::KvObjCreator(DbObj& object, const ApiObjectCreationData& data)
    : DbObjCreator(object, data.behaviorTag), name_(data.name), globalUniqueId_(data.globalUniqueId) {}

KvObjCreator::KvObjCreator(DbObj& object, const RWClassicCString& name)
    : DbObjCreator(object, kBehaviorPersistent), name_(name) {}

KvObjCreator::KvObjCreator(const ApiObjectCreationData& data)
    : DbObjCreator(data.behaviorTag), name_(data.name), globalUniqueId_(data.globalUniqueId) {}

KvObjCreator::KvObjCreator(const RWClassicCString& name) : DbObjCreator(kBehaviorPersistent), name_(name) {}

KvObjCreator::KvObjCreator() : DbObjCreator(kBehaviorPersistent) {}

KvObjCreator::KvObjCreator(const KvObjCreator& other)
    : DbObjCreator(other), name_(other.name_), globalUniqueId_(other.globalUniqueId_) {}

void KvObjCreator::setCreationData(const ApiObjectCreationData& data) {
  setBehaviorTag(data.behaviorTag);
  name_ = data.name;
  globalUniqueId_ = data.globalUniqueId;
}

void KvObjCreator::setCreationData(DbObj& object, const ApiObjectCreationData& data) {
  setCreationData(data);
  setObject(object);
}

// A plain model object (the allocator's) needs no cast through the class
// tree (KvObj::cast).
KvObj* KvObjCreator::kvObject() const { return KvObj::cast(object()); }

bool KvObjCreator::act() {
  KvObj* obj = KvObj::cast(object());
  if (!obj) return false;
  RWClassicWString wide = name_.isAscii() ? RWClassicWString(name_, RWClassicWString::ascii)
                                          : RWClassicWString(name_, RWClassicWString::multiByte);
  obj->setDisplayName(std::move(wide));
  // The id's action has no aspect actions; where no one would hear it and
  // its undo would be dropped (a node made now), setting the id is all it does.
  if (kvExUnheardChangeTo(*obj)) {
    obj->setGlobalUniqueId(globalUniqueId_);
  } else {
    DbObjSetGlobalUniqueId setId(*obj, globalUniqueId_);
    setId.execute();
  }
  return specificAct();
}

bool KvObjCreator::specificAct() { return true; }
