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
};

#endif
