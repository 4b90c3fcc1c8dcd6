/*
 * Holds what the concrete readers share: the constructor opens the document's database through one
 * reference, and the accessors and the version update go through it.
 */
#include <kestrelmodel/Database/KvReader.h>

#include <cassert>

#include <kestrelmodel/host/Database/DbDatabase.h>

KvReader::KvReader(const ApiDocumentRef& document) : databaseRef_(document, DbDatabaseMgr::the(), nullptr) {}

KvReader::~KvReader() = default;

DbDatabase& KvReader::database() {
  assert(hasDatabase() && "KvReader: no database (null document)");
  return *databaseRef_.database();
}

const DbDatabase& KvReader::database() const {
  assert(hasDatabase() && "KvReader: no database (null document)");
  return *databaseRef_.database();
}

void KvReader::updateOldestVersionToDatabase() {
  // Does nothing for a null document; the address check skips only self-assignment, not equal
  // versions.
  if (DbDatabase* db = databaseRef_.database())
    if (&db->databaseVersion() != &oldest_) db->setDatabaseVersion(oldest_);
}
