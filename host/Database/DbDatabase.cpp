#include <kestrelmodel/host/Database/DbDatabase.h>

DbDatabase::DbDatabase(DbDatabaseMgr& mgr, ApiDatabaseId id, const ApiDocumentRef& doc) : arena_(new DbNodeArena), mgr_(&mgr), id_(id) {
  setOwnDatabase(this);
  setDocumentRef(doc);
}

DbDatabase::~DbDatabase() {
  // The index first: its names are shared with the nodes, whose own copies
  // are then mostly the last. The arena is let go of before the nodes end,
  // so that their slots are only counted down, not listed as free: its
  // slabs go at once with the last node of it (here, unless a node of it
  // lives on elsewhere).
  names_.clear();
  DbNodeArena* arena = arena_;
  arena_ = nullptr;
  arena->retire();
  // The nodes' texts are counted off their slabs slab by slab.
  RWTextArenaBulkRelease texts;
  deleteChildren();
}
