/*
 * Copies a model object within its own domain by running the given creator through a short-lived
 * KvDomainApplyCreatorForCopy, handing out the new object only on success.
 */
#include <kestrelmodel/Create/KvAspectCopy.h>

#include <kestrelmodel/Create/KvDomainApplyCreatorForCopy.h>
#include <kestrelmodel/Model/KvObj.h>

KvAspectCopy::~KvAspectCopy() = default;

bool KvAspectCopy::applyCreatorToCreateCopy(KvObj* obj, DbObjCreator* creator, DbObj*& newObject, bool keepProtoKey) {
  DbDomain* domain = obj ? obj->domain() : nullptr;
  if (!domain) return false;
  KvDomainApplyCreatorForCopy apply(*domain, creator, keepProtoKey);
  bool ok = apply.execute();
  if (ok) newObject = apply.newObject();
  return ok;
}
