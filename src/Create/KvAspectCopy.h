// The base of the aspect copies of model objects that application modules
// write (DbAspectCopy: registered in dbObjCopyList, run after a copying
// creator). What it adds is applyCreatorToCreateCopy, which makes a copy of a
// model object in the object's own domain through a creator. Abstract: the
// modules supply DbAspectCopy's three operations.
#ifndef KV_SRC_CREATE_KVASPECTCOPY_H
#define KV_SRC_CREATE_KVASPECTCOPY_H

#include <kestrelmodel/host/DbActions/DbAspectCopy.h>
#include <kestrelmodel/Export/KvExport.h>

class DbObjCreator;
class KvObj;

class KV_API KvAspectCopy : public DbAspectCopy {
 public:
  KvAspectCopy() = default;
  KvAspectCopy(const KvAspectCopy&) = default;
  KvAspectCopy& operator=(const KvAspectCopy&) = default;
  ~KvAspectCopy() override;

 protected:
  // Makes a copy in obj's owning domain through `creator` (whose originId
  // names the object copied) with KvDomainApplyCreatorForCopy, and on
  // success stores it in `newObject`. On failure `newObject` is left as it
  // was, even when a copy was made and only its cell-level attribute copy
  // failed. False, too, for a null obj or one in no domain.
  bool applyCreatorToCreateCopy(KvObj* obj, DbObjCreator* creator, DbObj*& newObject, bool keepProtoKey);
};

#endif
