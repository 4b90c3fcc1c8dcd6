// Reads the document an instance manager holds into that instance manager
// (a DbReader on the instance manager's database, its document, and itself),
// with the post-read steps of an executer when one is given. Keeps the
// oldest file version met by its successful reads. Refers to the instance
// manager and the executer; owns neither.
#ifndef KV_HOST_DBACTIONS_DBREADTODOMAIN_H
#define KV_HOST_DBACTIONS_DBREADTODOMAIN_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/Database/DbDatabaseVersion.h>

class DbDatabasePostReadersExecuter;
class DbInstanceMgr;

class KVHOST_API DbReadToDomain {
 public:
  // `executer` may be null. Both must outlive this object.
  DbReadToDomain(DbInstanceMgr& instanceMgr, DbDatabasePostReadersExecuter* executer)
      : instanceMgr_(instanceMgr), executer_(executer) {}

  // True when the document was read (see DbReader: whole or nothing). False,
  // reported, also when the instance manager lies in no database.
  bool execute();
  // Default-made (0.0) until a read succeeded.
  const DbDatabaseVersion& oldestDatabaseVersion() const { return oldest_; }

 private:
  DbInstanceMgr& instanceMgr_;
  DbDatabasePostReadersExecuter* executer_;
  DbDatabaseVersion oldest_;
};

#endif
