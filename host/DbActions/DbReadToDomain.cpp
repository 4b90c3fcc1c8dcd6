/*
 * Runs a new DbReader for each call and keeps the lowest file version over the successful ones.
 */
#include <kestrelmodel/host/DbActions/DbReadToDomain.h>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/DbActions/DbInstanceMgr.h>
#include <kestrelmodel/host/DbActions/DbReader.h>

bool DbReadToDomain::execute() {
  DbDatabase* db = instanceMgr_.database();
  if (!db) {
    apiReport("DB_NO_DATABASE", "host/DbActions/DbReadToDomain.cpp", "DbReadToDomain::execute", __LINE__,
              "the instance manager lies in no database");
    return false;
  }
  DbReader reader(*db, instanceMgr_.documentRef(), instanceMgr_);
  if (executer_) reader.setPostReadersExecuter(*executer_);
  if (!reader.execute()) return false;
  DbDatabaseVersion v = reader.oldestDatabaseVersion();
  // Without the null test the initial 0.0 would stay lowest for good. Versions 3.2 then 2.5 leave
  // 2.5.
  if (oldest_.isNull() || v < oldest_) oldest_ = v;
  return true;
}
