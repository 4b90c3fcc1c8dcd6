// The reader action of a model object: the database's stock object reader,
// with the aspect actions of kvObjReadList. One reader serves every model
// object of a process (KvObj::createReader re-points it with init), so
// reading a database makes no reader per object.
#ifndef KV_SRC_MODEL_KVOBJREADER_H
#define KV_SRC_MODEL_KVOBJREADER_H

#include <kestrelmodel/host/DbActions/DbObjReader.h>
#include <kestrelmodel/Export/KvExport.h>

class KvObj;

class KV_API KvObjReader : public DbObjReader {
 public:
  // `object` and `reader` must outlive the action's use.
  KvObjReader(KvObj& object, DbReader& reader);
  KvObjReader(const KvObjReader& other);
  KvObjReader(KvObjReader&& other);
  ~KvObjReader() override;

  // Points the reader at another object and DbReader and drops the aspect
  // data of the object read before.
  void init(KvObj& object, DbReader& reader);

  KvExAspectActionList& aspectActionTypeList() const override;
  bool hasStockSteps() const override;
  // The records of model objects (of the class itself) may be read on other
  // threads while no one is to hear of it: the reader's own class, no
  // aspect action in its list and no listener of the names read.
  bool readsDetached(const DbNode& node) const override;
  long namingRecord() const override;
  const RWClassicWString* indexedName(const DbNode& node) const override;
};

#endif
