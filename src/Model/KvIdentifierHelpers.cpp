#include <kestrelmodel/Model/KvIdentifierHelpers.h>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/Model/KvObj.h>

DbObj* dbObj(const ApiId& id) {
  DbDatabase* db = DbDatabaseMgr::the().findDatabase(id.databaseId());
  return db ? db->domainKeyToObj(id.key()) : nullptr;
}

KvObj* apiIdtoKvObjWithTypeCheck(const ApiId& id) {
  DbObj* o = dbObj(id);
  return o && o->type() == KvObj::kType ? dynamic_cast<KvObj*>(o) : nullptr;
}

namespace {
// The database of the domain's document, through a reference held only for
// the look-up: the document is loaded already, so the database stays open
// after the reference ends. Null for a domain without a document.
const DbDatabase* prototypeDatabase(const DbDomain& domain) {
  DbDatabaseRef ref(domain.documentRef(), DbDatabaseMgr::the(), nullptr);
  return ref.database();
}
}  // namespace

bool instApiIdToProto(const DbDomain& domain, const ApiId& inst, ApiId& proto) {
  ApiKey key;
  inst.getKey(key);
  if (!key.isDomainKey(domain.key())) return false;
  const DbDatabase* protoDb = prototypeDatabase(domain);
  if (!protoDb) return false;
  key.removeDomainKey(domain.key());
  proto.setKey(protoDb->id(), key);
  return true;
}

bool protoApiIdToInst(const DbDomain& domain, const ApiId& proto, ApiId& inst) {
  DbObj* node = dbObj(proto);
  if (!node) return false;
  const DbDatabase* protoDb = prototypeDatabase(domain);
  if (!protoDb || node->database() != protoDb) return false;
  const DbDatabase* own = domain.database();
  if (!own) return false;
  ApiKey key;
  proto.getKey(key);
  key.prepend(domain.key());
  inst.setKey(own->id(), key);
  return true;
}
