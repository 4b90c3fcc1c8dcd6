// Databases kept in PostgreSQL (docs/postgresql-store.md). kvPgInit registers
// the store with the host's document stores, after which a location
// (KvPgLocation.h) is a document like a file: KvReadDatabase reads it and
// DbWrite saves it; kvPgDocument makes the document.
//
// The model's nodes are rows, one a node, holding the node's entry bytes as
// in a database file. Reading a database from a location remembers, for that
// database, each node's version there; saving it writes only the nodes that
// were added, changed or removed since, in one transaction, and refuses the
// whole save when another client changed one of those nodes in between
// (lastConflict then names them; nothing is written and nothing in memory is
// touched). A database saved to a location it was not read from replaces
// the model there whole (a copy, like writing a file).
//
// One thread at a time, like the rest of the library.
#ifndef KV_PG_KVPGSTORE_H
#define KV_PG_KVPGSTORE_H

#include <cstdint>
#include <string>
#include <vector>

#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>
#include <kestrelmodel/host/Database/DbDocument.h>
#include <kestrelmodel/pg/KvPgExport.h>

class DbDatabase;

// Registers the PostgreSQL store (kind "postgresql"); more calls do nothing.
KVPG_API bool kvPgInit();

// A document for the location `text`; false, with `why`, when it is no
// usable location (the document is then left as it was).
KVPG_API bool kvPgDocument(const std::string& text, ApiDocumentRef& doc, std::string& why);

class KVPG_API KvPgStore {
 public:
  // Whether the model `db` was read from (or last saved to) changed at the
  // server since: 1 yes, 0 no, -1 unknown (no such database read from a
  // location, or the server out of reach; `why` says which).
  static int changedSinceRead(const DbDatabase& db, std::string& why);
  // The model's version at the server when `db` last matched it whole
  // (after its read, or a save with no other client's save in between); -1
  // when `db` was read from no location.
  static int64_t knownVersion(const DbDatabase& db);
  // The keys (from the model's top) of the nodes of the last save that was
  // refused because other clients had changed them; empty after a save that
  // succeeded.
  static const std::vector<ApiKey>& lastConflict();

  // The keys of the nodes whose display name is `name` (UTF-8), found by the
  // server through its index on (model, display name), in key order. False,
  // with `why`, when the location is bad or the server out of reach; a name
  // borne by no node gives true and no key.
  static bool findByName(const std::string& location, const std::string& name, std::vector<ApiKey>& keys,
                         std::string& why);
};

#endif
