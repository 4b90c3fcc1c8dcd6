/*
 * Fits the stock object reader to model objects and decides when their records may be read
 * detached. One instance is re-pointed through init, while the detached-reading questions depend
 * on exact classes, the aspect list and whether names read are heard.
 */
#include <kestrelmodel/Model/KvObjReader.h>

#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Model/KvObjDisplayNameCommand.h>
#include <kestrelmodel/Modify/KvObjReadSetDisplayName.h>

#include <typeinfo>

KvObjReader::KvObjReader(KvObj& object, DbReader& reader) : DbObjReader(object, reader) {}

KvObjReader::KvObjReader(const KvObjReader& other) = default;

// The named parameter is an lvalue, so the base is copied, not moved.
KvObjReader::KvObjReader(KvObjReader&& other) : DbObjReader(other) {}

KvObjReader::~KvObjReader() = default;

void KvObjReader::init(KvObj& object, DbReader& reader) {
  setObject(object);
  setReader(reader);
  resetAspectBufferList();
}

KvExAspectActionList& KvObjReader::aspectActionTypeList() const { return KvExAspectActionsMap::the().kvObjReadList; }

// An exact match: a subclass answers false even if it overrides nothing.
bool KvObjReader::hasStockSteps() const { return typeid(*this) == typeid(KvObjReader); }

bool KvObjReader::readsDetached(const DbNode& node) const {
  return typeid(node) == typeid(KvObj) && hasStockSteps() && aspectActionTypeList().isEmpty() && !KvObjReadSetDisplayName::isHeard();
}

long KvObjReader::namingRecord() const { return KvObjDisplayNameCommand::kTag; }

const RWClassicWString* KvObjReader::indexedName(const DbNode& node) const {
  // Exactly model objects are read detached.
  return typeid(node) == typeid(KvObj) ? &static_cast<const KvObj&>(node).displayName() : nullptr;
}
