#include <kestrelmodel/host/Database/DbDatabase.h>

DbDatabase::DbDatabase(DbDatabaseMgr& mgr, ApiDatabaseId id, const ApiDocumentRef& doc) : arena_(new DbNodeArena), mgr_(&mgr), id_(id) {
  setOwnDatabase(this);
  setDocumentRef(doc);
}

DbDatabase::~DbDatabase() {
  // The index first: its names are shared with the nodes, whose own copies
  // are then mostly the last. Then the nodes, while the arena is there; the
  // arena's slabs go at once when no node of it is left elsewhere.
  names_.clear();
  deleteChildren();
  arena_->retire();
}
