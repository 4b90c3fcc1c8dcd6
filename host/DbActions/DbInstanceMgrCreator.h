// The creator of an instance manager: the new instance manager holds the
// document given here. Instance managers are persistent (behaviour tag 0).
// And the allocator that makes instance managers (node type 5) in a domain.
#ifndef KV_HOST_DBACTIONS_DBINSTANCEMGRCREATOR_H
#define KV_HOST_DBACTIONS_DBINSTANCEMGRCREATOR_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/Database/DbDocument.h>
#include <kestrelmodel/host/DbActions/DbObjAllocator.h>
#include <kestrelmodel/host/DbActions/DbObjCreator.h>

class KVHOST_API DbInstanceMgrCreator : public DbObjCreator {
 public:
  explicit DbInstanceMgrCreator(const ApiDocumentRef& document)
      : DbObjCreator(kBehaviorPersistent), document_(document) {}
  ~DbInstanceMgrCreator() override;
  // Gives the new instance manager its document; false when the object is
  // no domain.
  bool specificAct() override;
  const ApiDocumentRef& document() const { return document_; }

 private:
  ApiDocumentRef document_;
};

class KVHOST_API DbInstanceMgrAllocator : public DbObjAllocator {
 public:
  // `domain` must outlive the allocator.
  explicit DbInstanceMgrAllocator(DbDomain& domain) : DbObjAllocator(domain) {}
  ~DbInstanceMgrAllocator() override;
  DbNode::Type objType() const override { return DbNode::kInstanceMgrType; }
};

#endif
