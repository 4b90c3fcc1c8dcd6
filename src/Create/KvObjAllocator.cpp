#include <kestrelmodel/Create/KvObjAllocator.h>

#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/Model/KvIdentifierHelpers.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjApprovePersistence.h>
#include <kestrelmodel/Modify/KvObjApproveTransience.h>

namespace {
DbDomain* domainOf(const ApiId& id) {
  DbObj* node = dbObj(id);
  if (!node) return nullptr;
  if (node->isDomain()) return static_cast<DbDomain*>(node);
  return node->domain();
}
}  // namespace

KvObjAllocator::KvObjAllocator(DbDomain& domain) : DbObjAllocator(domain) {}

KvObjAllocator::KvObjAllocator(DbDomain& domain, ApiProtoKey protoKey) : DbObjAllocator(domain, protoKey) {}

KvObjAllocator::KvObjAllocator(const ApiId& id) : DbObjAllocator(domainOf(id)) {}

KvObjAllocator::KvObjAllocator(const KvObjAllocator& other) : DbObjAllocator(other) {}

KvObjAllocator::~KvObjAllocator() = default;

DbNode::Type KvObjAllocator::objType() const { return KvObj::kType; }

bool KvObjAllocator::approvePostCreate() {
  if (!node()) return false;  // asked outside a creation
  DbObj& made = *node();
  if (made.getBehavior()->isPersistent()) {
    KvObjApprovePersistence approval(made);
    return approval.execute();
  }
  KvObjApproveTransience approval(made);
  return approval.execute();
}
