// Reads a document as a database of its own: the document's database is
// filled from the document's file (DbReader on the database, its own
// document, and itself as the domain).
#ifndef KV_SRC_DATABASE_KVREADDATABASE_H
#define KV_SRC_DATABASE_KVREADDATABASE_H

#include <kestrelmodel/Database/KvReader.h>

class DbDatabasePostReadersExecuter;

class KV_API KvReadDatabase : public KvReader {
 public:
  // `postReaders` may be null; not owned, must outlive the reader.
  KvReadDatabase(const ApiDocumentRef& document, DbDatabasePostReadersExecuter* postReaders);
  Type type() const override { return ReadDatabaseType; }
  ~KvReadDatabase() override;

  // False (reported) also for the null document.
  bool read() override;
  // How many threads read may use where the outcome does not depend on it
  // (reading a large file, its checksums, making the index's table): 1
  // reads on the caller's thread alone, 0 on every core. Default:
  // DbReader::defaultThreads().
  void setThreads(unsigned threads) { threads_ = threads; }
  // `key` taken from the database's root.
  DbNode* keyToObj(const ApiKey& key) override;
  // The database itself; null for the null document.
  DbDomain* getRootDomain() override;

 private:
  DbDatabasePostReadersExecuter* postReaders_;  // not owned
  unsigned threads_;
};

#endif
