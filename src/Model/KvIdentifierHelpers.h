// Identifier helpers: the object an identifier names, and the conversion of
// identifiers between an instance and its prototype. An instance domain holds
// a document (its documentRef); that document's database holds the
// prototypes, and the instance of a prototype has as key the domain's key
// followed by the prototype's key, in the database that holds the domain.
// Nodes are looked up in DbDatabaseMgr::the().
#ifndef KV_SRC_MODEL_KVIDENTIFIERHELPERS_H
#define KV_SRC_MODEL_KVIDENTIFIERHELPERS_H

#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>
#include <kestrelmodel/Export/KvExport.h>

class DbDomain;
class DbObj;
class KvObj;

// The object `id` names; null when it names no node (or a node that is no
// database object). No type check.
KV_API DbObj* dbObj(const ApiId& id);

// The model object `id` names: the node from dbObj when its type is 4
// (KvObj); null otherwise.
KV_API KvObj* apiIdtoKvObjWithTypeCheck(const ApiId& id);

// The prototype identifier of instance `inst` in `domain`: the key without
// the domain's key in front, in the database of the domain's document. Only
// the key is looked at, not the database `inst` names. False, `proto`
// unchanged, when the key does not lie in the domain or the domain has no
// prototype database (no document).
KV_API bool instApiIdToProto(const DbDomain& domain, const ApiId& inst, ApiId& proto);

// The instance identifier of prototype `proto` in `domain`: the domain's key
// followed by the prototype's key, in the domain's own database. False,
// `inst` unchanged, when `proto` names no node, the node does not lie in the
// database of the domain's document, or the domain has no such database or
// lies in none itself.
KV_API bool protoApiIdToInst(const DbDomain& domain, const ApiId& proto, ApiId& inst);

#endif
