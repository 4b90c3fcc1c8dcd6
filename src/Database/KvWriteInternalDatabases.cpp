/*
 * Filters the domain's children down to domains and passes them one by one to act, which writes
 * those with an internal database document and whose false result ends the walk.
 */
#include <kestrelmodel/Database/KvWriteInternalDatabases.h>

#include <memory>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFilter.h>
#include <kestrelmodel/host/DbActions/DbWrite.h>

bool KvWriteInternalDatabases::execute() {
  DbTypeFilter filter(false);
  filter.setTypeOn(DbNode::kDomainType);
  std::unique_ptr<DbIterator> it(domain_.createIterator(&filter));
  bool result = true;
  while (it->next()) {
    result = act(*it->current());
    if (!result) break;
  }
  return result;
}

bool KvWriteInternalDatabases::act(DbNode& node) {
  auto* domain = dynamic_cast<DbDomain*>(&node);
  // True here means skipped, not written, so the walk goes on to the next child.
  if (!domain) return true;
  const ApiDocumentRef& document = domain->documentRef();
  if (document.docType() != ApiDocument::kInternalDatabaseDocType) return true;
  // This local reference must stay in scope until the write has finished, since db is reached
  // through it.
  DbDatabaseRef ref(document, domain->databaseMgr(), nullptr);
  DbDatabase* db = ref.database();
  if (!db) {
    apiReport("APIFUNCKV_NO_DOCUMENT", "src/Database/KvWriteInternalDatabases.cpp", "KvWriteInternalDatabases::act",
              __LINE__, "the internal database with key " + domain->key().toString() + " has no document");
    return false;
  }
  DbWrite write(*db, db->documentRef(), *domain);
  return write.execute();
}
