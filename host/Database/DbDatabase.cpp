#include <kestrelmodel/host/Database/DbDatabase.h>

DbDatabase::DbDatabase(DbDatabaseMgr& mgr, ApiDatabaseId id, const ApiDocumentRef& doc) : mgr_(&mgr), id_(id) {
  setOwnDatabase(this);
  setDocumentRef(doc);
}

DbDatabase::~DbDatabase() {
  // Children go before the index (members end after this body, the base's
  // children after that): nodes never touch the index when they end, so the
  // order only matters for clarity.
  names_.clear();
}
