// A ready allocator of plain domains (node type 2), through the same road as
// model objects: DbObjAllocator::create with a creator (KvDomainCreator gives
// the new domain its global unique id). Domains need no behaviour approval.
//
//   KvDomainAllocator allocator(parent);
//   KvDomainCreator creator(ids.next());
//   if (DbObj* made = allocator.create(creator)) creator.delegateCreationObservers();
#ifndef KV_SRC_CREATE_KVDOMAINALLOCATOR_H
#define KV_SRC_CREATE_KVDOMAINALLOCATOR_H

#include <kestrelmodel/Export/KvExport.h>
#include <kestrelmodel/host/DbActions/DbObjAllocator.h>

class KV_API KvDomainAllocator : public DbObjAllocator {
 public:
  // Makes domains in `domain`, which must outlive the allocator.
  explicit KvDomainAllocator(DbDomain& domain, ApiProtoKey protoKey = 0);
  KvDomainAllocator(const KvDomainAllocator& other);
  ~KvDomainAllocator() override;

  // 2, the domain.
  DbNode::Type objType() const override;
};

#endif
