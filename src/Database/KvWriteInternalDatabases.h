// Writes the internal databases of a domain: every child domain (node type
// 2) whose document is an internal database (document type 3) is written
// into that document's file, as the contents of the document's database.
// Stops at the first failure; what was written before stays written.
#ifndef KV_SRC_DATABASE_KVWRITEINTERNALDATABASES_H
#define KV_SRC_DATABASE_KVWRITEINTERNALDATABASES_H

#include <kestrelmodel/Export/KvExport.h>

class DbDomain;
class DbNode;

class KV_API KvWriteInternalDatabases {
 public:
  // `domain` must outlive this object; not owned.
  explicit KvWriteInternalDatabases(DbDomain& domain) : domain_(domain) {}

  // True when every internal database met was written (also when there was
  // none); false at the first that could not be written (reported by the
  // writer), the later ones not visited.
  bool execute();

 private:
  bool act(DbNode& node);

  DbDomain& domain_;
};

#endif
