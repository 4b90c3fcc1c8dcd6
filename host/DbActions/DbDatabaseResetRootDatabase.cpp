#include "DbActions/DbDatabaseResetRootDatabase.h"

#include "Database/DbDatabaseMgr.h"

bool DbDatabaseResetRootDatabase::execute() {
  DbDatabaseMgr::the().resetRootDatabase();
  return true;
}
