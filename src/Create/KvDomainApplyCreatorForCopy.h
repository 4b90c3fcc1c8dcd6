// Makes the copy of a model object in a domain through a creator: the
// creator's originId names the object copied (the origin). execute allocates
// the copy with KvObjAllocator (under the origin's prototype key when
// keepProtoKey is set and the domain is not the origin's own), lets the
// creator fill it, then copies the origin's application objects, its
// prototype's attributes and its cell-level attributes (attribute type 13
// excepted) onto it. Owns nothing: the domain and the creator are the
// caller's, the copy its domain's.
#ifndef KV_SRC_CREATE_KVDOMAINAPPLYCREATORFORCOPY_H
#define KV_SRC_CREATE_KVDOMAINAPPLYCREATORFORCOPY_H

#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>
#include <kestrelmodel/Export/KvExport.h>

class DbDomain;
class DbObj;
class DbObjCreator;
class KvObj;

class KV_API KvDomainApplyCreatorForCopy {
 public:
  // `domain` and `creator` must outlive execute.
  KvDomainApplyCreatorForCopy(DbDomain& domain, DbObjCreator* creator, bool keepProtoKey);
  ~KvDomainApplyCreatorForCopy();
  KvDomainApplyCreatorForCopy(const KvDomainApplyCreatorForCopy&) = default;
  KvDomainApplyCreatorForCopy& operator=(const KvDomainApplyCreatorForCopy& other);

  // True when the copy was made and its cell-level attributes copied; the
  // application-object and prototype-attribute copies do not count. False
  // when nothing was made (no creator, an originId that names no model
  // object, the allocation failed: newObject() stays null) or the cell-level
  // copy failed (newObject() names the copy all the same).
  bool execute();
  DbObj* newObject() const { return newObject_; }

 private:
  void computeProtoKey(const KvObj& origin, ApiProtoKey& key) const;
  bool copyAppObjs(const KvObj& origin, DbObj& copy);
  bool copyPrototypeAttributes(const KvObj& origin, DbObj& copy);
  bool copyCellLevelAttributes(const KvObj& origin, DbObj& copy);

  DbDomain* domain_;       // by reference; not owned
  DbObjCreator* creator_;  // not owned
  DbObj* newObject_ = nullptr;
  bool keepProtoKey_;
};

#endif
