// The writer action of a model object: the database's stock object writer,
// with the aspect actions of kvObjWriteList. KvObj::createWriter makes a new
// one for each object written; the caller owns it.
#ifndef KV_SRC_MODEL_KVOBJWRITER_H
#define KV_SRC_MODEL_KVOBJWRITER_H

#include <kestrelmodel/host/DbActions/DbObjWriter.h>
#include <kestrelmodel/Export/KvExport.h>

class KvObj;

class KV_API KvObjWriter : public DbObjWriter {
 public:
  // `object` and `write` must outlive the action.
  KvObjWriter(const KvObj& object, DbWrite& write);
  KvObjWriter(const KvObjWriter& other);
  KvObjWriter(KvObjWriter&& other);
  ~KvObjWriter() override;

  KvExAspectActionList& aspectActionTypeList() const override;
};

#endif
