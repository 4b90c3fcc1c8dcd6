// The allocator of model objects: makes nodes of type 4 (KvObj) through
// DbObjAllocator::create and, once the creator has filled the new object,
// approves its behaviour: the persistence approval when the new node's
// behaviour is persistent, the transience approval otherwise. Inside a
// transaction the node's tag-2 behaviour is persistent exactly when the
// behaviour the creation asks for is, so the approval is the same inside
// and outside a transaction.
#ifndef KV_SRC_CREATE_KVOBJALLOCATOR_H
#define KV_SRC_CREATE_KVOBJALLOCATOR_H

#include <kestrelmodel/host/DbActions/DbObjAllocator.h>
#include <kestrelmodel/Export/KvExport.h>

class KV_API KvObjAllocator : public DbObjAllocator {
 public:
  // Makes objects in `domain`, which must outlive the allocator.
  explicit KvObjAllocator(DbDomain& domain);
  // The same, under `protoKey` in the domain (0: the next free key).
  KvObjAllocator(DbDomain& domain, ApiProtoKey protoKey);
  // Works in the domain `id` names, or in the owning domain of the object it
  // names. When `id` names no node the allocator works in no domain: its
  // create answers null (reported to apiErr).
  explicit KvObjAllocator(const ApiId& id);
  KvObjAllocator(const KvObjAllocator& other);
  ~KvObjAllocator() override = default;

  // 4, the model object.
  DbNode::Type objType() const override;
  // The answer of the approval that the new node's behaviour calls for.
  bool approvePostCreate() override;
};

#endif
