#include <kestrelmodel/Model/KvObjReader.h>

#include <kestrelmodel/Model/KvObj.h>

#include <typeinfo>

KvObjReader::KvObjReader(KvObj& object, DbReader& reader) : DbObjReader(object, reader) {}

KvObjReader::KvObjReader(const KvObjReader& other) = default;

KvObjReader::KvObjReader(KvObjReader&& other) : DbObjReader(other) {}

KvObjReader::~KvObjReader() = default;

void KvObjReader::init(KvObj& object, DbReader& reader) {
  setObject(object);
  setReader(reader);
  resetAspectBufferList();
}

KvExAspectActionList& KvObjReader::aspectActionTypeList() const { return KvExAspectActionsMap::the().kvObjReadList; }

bool KvObjReader::hasStockSteps() const { return typeid(*this) == typeid(KvObjReader); }
