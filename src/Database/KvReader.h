// The document readers: each brings one document into the object database,
// in one of three ways (KvReadDatabase, KvReadToObj, KvReadAndAdd). A reader
// holds the document's database open (a DbDatabaseRef) for its whole life;
// read() runs the database framework's reader, and afterwards the reader
// says where the contents went (getRootDomain), which node stands for a key
// of the document (keyToObj), and the oldest file version the last
// successful read met. A failed read changes nothing the reader keeps.
#ifndef KV_SRC_DATABASE_KVREADER_H
#define KV_SRC_DATABASE_KVREADER_H

#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbDatabaseVersion.h>
#include <kestrelmodel/host/Database/DbDocument.h>
#include <kestrelmodel/Export/KvExport.h>

class DbDatabase;
class DbDomain;
class DbNode;

class KV_API KvReader {
 public:
  enum Type { ReadToObjType = 1, ReadDatabaseType = 2, ReadAndAddType = 3 };

  // Opens (or finds) `document`'s database in DbDatabaseMgr::the().
  explicit KvReader(const ApiDocumentRef& document);
  KvReader(const KvReader&) = delete;
  KvReader& operator=(const KvReader&) = delete;
  virtual Type type() const = 0;
  virtual ~KvReader();

  // True when the document was read.
  virtual bool read() = 0;
  // The node that now stands for `key` of the read document; null when none.
  virtual DbNode* keyToObj(const ApiKey& key) = 0;
  // The domain that received the contents; null when there is none yet.
  virtual DbDomain* getRootDomain() = 0;

  const DbDatabaseVersion& oldestDatabaseVersion() const { return oldest_; }
  // Gives the document's database the oldest version met. Only the host
  // calls it; no read does.
  void updateOldestVersionToDatabase();

 protected:
  // The document's database. REQUIRES: hasDatabase() (a reader built on the
  // null document has none).
  DbDatabase& database();
  const DbDatabase& database() const;
  bool hasDatabase() const { return databaseRef_.database() != nullptr; }
  void setOldestDatabaseVersion(const DbDatabaseVersion& v) {
    if (&v != &oldest_) oldest_ = v;
  }

 private:
  DbDatabaseRef databaseRef_;
  DbDatabaseVersion oldest_;
};

#endif
