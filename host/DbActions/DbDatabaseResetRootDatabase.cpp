/*
 * Passes the reset to the shared database manager and reports success unconditionally.
 */
#include <kestrelmodel/host/DbActions/DbDatabaseResetRootDatabase.h>

#include <kestrelmodel/host/Database/DbDatabaseMgr.h>

bool DbDatabaseResetRootDatabase::execute() {
  DbDatabaseMgr::the().resetRootDatabase();
  return true;
}
