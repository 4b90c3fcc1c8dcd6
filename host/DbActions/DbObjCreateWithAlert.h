// Makes a database object through an allocator and a creator, with the
// behaviour asked for, then alerts the creation's observers through the
// creator (delegateCreationObservers). Keeps the object made. Refers to the
// creator and the allocator, owns neither.
#ifndef KV_HOST_DBACTIONS_DBOBJCREATEWITHALERT_H
#define KV_HOST_DBACTIONS_DBOBJCREATEWITHALERT_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/ApiBaseKv/ApiObjBehaviorTag.h>

class DbNode;
class DbObjAllocator;
class DbObjCreator;

class KVHOST_API DbObjCreateWithAlert {
 public:
  // `creator` and `allocator` must outlive this object.
  DbObjCreateWithAlert(DbObjCreator& creator, DbObjAllocator& allocator, ApiObjBehaviorTag tag)
      : creator_(creator), allocator_(allocator), tag_(tag) {}

  // Creates the object (the creator then carries `tag`) and alerts. False
  // when nothing was made, or when an observer refused the alert (the
  // object stays made then).
  bool execute();
  // The object made by the last execute; null when none was.
  DbNode* object() const { return object_; }

 private:
  DbObjCreator& creator_;
  DbObjAllocator& allocator_;
  ApiObjBehaviorTag tag_;
  DbNode* object_ = nullptr;  // owned by its domain
};

#endif
