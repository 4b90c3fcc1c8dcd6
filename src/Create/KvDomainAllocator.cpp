/*
 * Supplies the domain node type to the creation that DbObjAllocator runs, and adds no step of its
 * own.
 */
#include <kestrelmodel/Create/KvDomainAllocator.h>

KvDomainAllocator::KvDomainAllocator(DbDomain& domain, ApiProtoKey protoKey) : DbObjAllocator(domain, protoKey) {}

KvDomainAllocator::KvDomainAllocator(const KvDomainAllocator& other) = default;

KvDomainAllocator::~KvDomainAllocator() = default;

DbNode::Type KvDomainAllocator::objType() const { return DbNode::kDomainType; }
