/*
 * Climbs from the origin to its nearest domain holding a document, looks the prototype up in that
 * document's database, and adds to the copy the attributes whose names it lacks.
 */
#include <kestrelmodel/host/DbActions/DbObjCopyPrototypeAttributes.h>

#include <kestrelmodel/host/Attributes/AttrMgr.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>

const DbObj* DbObjCopyPrototypeAttributes::prototypeOf(const DbObj& origin) {
  // A database holds its own document: the climb stops below it.
  for (const DbDomain* d = origin.domain(); d && d->domain(); d = d->domain()) {
    if (d->documentRef().isNullDocument()) continue;
    const DbDatabase* protoDb = origin.databaseMgr().databaseOfDocument(d->documentRef());
    // The nearest document decides: when its database is unusable, domains further out are not
    // tried.
    if (!protoDb || protoDb == origin.database()) return nullptr;
    ApiKey key = origin.key();
    // An origin 2.5.1 inside instance domain 2.5 is looked up as 1.
    key.removeDomainKey(d->key());
    const DbNode* proto = protoDb->domainKeyToNode(key);
    return proto ? proto->asDbObj() : nullptr;
  }
  return nullptr;
}

bool DbObjCopyPrototypeAttributes::execute() {
  const DbObj* proto = prototypeOf(origin());
  if (!proto) return true;
  const AttrMgr* from = proto->getLevelAttrMgr(*proto->database());
  // Tested before levelAttrMgr is called, so an empty source never touches the copy.
  if (!from || from->isEmpty()) return true;
  DbDomain* level = copy().domain();
  AttrMgr* to = level ? copy().levelAttrMgr(*level) : nullptr;
  if (!to) return false;
  for (const AttrObj* a : from->attributes())
    if (!to->get(a->name())) to->add(*a);
  return true;
}
