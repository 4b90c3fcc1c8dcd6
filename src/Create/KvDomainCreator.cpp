/*
 * Stamps a newly made domain with the id stored at construction, after checking that the object
 * really is a domain.
 */
#include <kestrelmodel/Create/KvDomainCreator.h>

#include <kestrelmodel/host/DbActions/DbObjSetGlobalUniqueId.h>

KvDomainCreator::KvDomainCreator(const ApiGlobalUniqueId& id)
    : DbObjCreator(kBehaviorPersistent), globalUniqueId_(id) {}

KvDomainCreator::KvDomainCreator(const KvDomainCreator& other) = default;

KvDomainCreator::~KvDomainCreator() = default;

bool KvDomainCreator::specificAct() {
  if (!object().isDomain()) return false;
  DbObjSetGlobalUniqueId setId(object(), globalUniqueId_);
  // The answer is not passed on: true below means only that the object was a domain.
  setId.execute();
  return true;
}
