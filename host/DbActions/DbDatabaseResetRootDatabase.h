// The stock action that resets the root database of the process's database
// manager (DbDatabaseMgr::the()): the root reference it holds is ended (the
// database itself stays open, see DbDatabaseMgr). A plain class, run once.
#ifndef KV_HOST_DBACTIONS_DBDATABASERESETROOTDATABASE_H
#define KV_HOST_DBACTIONS_DBDATABASERESETROOTDATABASE_H

#include <kestrelmodel/host/KvHostExport.h>

class KVHOST_API DbDatabaseResetRootDatabase {
 public:
  DbDatabaseResetRootDatabase() = default;

  // Ends DbDatabaseMgr::the()'s root reference; a pointer to it kept
  // elsewhere must not be used afterwards. True, also when there was no root
  // to reset.
  bool execute();
};

#endif
