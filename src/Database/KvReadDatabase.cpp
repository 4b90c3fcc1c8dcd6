/*
 * Fills the document's own database from its file and then answers key lookups straight from that
 * database. No key translation is needed, because the nodes are read into the database the keys
 * belong to.
 */
#include <kestrelmodel/Database/KvReadDatabase.h>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/DbActions/DbReader.h>
#include <kestrelmodel/Model/KvInit.h>

KvReadDatabase::KvReadDatabase(const ApiDocumentRef& document, DbDatabasePostReadersExecuter* postReaders)
    : KvReader(document), postReaders_(postReaders), threads_(DbReader::defaultThreads()) {}

KvReadDatabase::~KvReadDatabase() = default;

bool KvReadDatabase::read() {
  if (!kvCheckInitialised("KvReadDatabase::read")) return false;
  if (!hasDatabase()) {
    apiReport("APIFUNCKV_NO_DOCUMENT", "src/Database/KvReadDatabase.cpp", "KvReadDatabase::read", __LINE__,
              "the reader was built on the null document");
    return false;
  }
  DbDatabase& db = database();
  DbReader reader(db, db.documentRef(), db);
  // Without an executer the reader keeps whatever it was constructed with.
  if (postReaders_) reader.setPostReadersExecuter(*postReaders_);
  reader.setThreads(threads_);
  bool ok = reader.execute();
  // Taken over on success only, so a failed read leaves the recorded version as it was.
  if (ok) setOldestDatabaseVersion(reader.oldestDatabaseVersion());
  return ok;
}

// hasDatabase is asked first because database() answers a reference and so cannot express a
// missing database.
DbNode* KvReadDatabase::keyToObj(const ApiKey& key) { return hasDatabase() ? database().databaseKeyToNode(key) : nullptr; }

DbDomain* KvReadDatabase::getRootDomain() { return hasDatabase() ? &database() : nullptr; }
