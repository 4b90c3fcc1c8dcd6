// Reads a document into a new instance manager (a domain that stands for one
// instance of the document), made beside a model object in the object's
// domain. Each read makes a new instance manager and makes it the root
// domain; it stays, also when the read into it fails (then it holds
// nothing).
#ifndef KV_SRC_DATABASE_KVREADTOOBJ_H
#define KV_SRC_DATABASE_KVREADTOOBJ_H

#include <kestrelmodel/Database/KvReader.h>

class DbDatabasePostReadersExecuter;
class KvObj;

class KV_API KvReadToObj : public KvReader {
 public:
  // `object` and `postReaders` (may be null) must outlive the reader; not owned.
  KvReadToObj(const ApiDocumentRef& document, KvObj& object, DbDatabasePostReadersExecuter* postReaders);
  Type type() const override { return ReadToObjType; }
  ~KvReadToObj() override;

  // False also when the object lies in no domain, or when no instance
  // manager could be made (reported).
  bool read() override;
  // `key` taken from the instance manager; null before a read made one.
  DbNode* keyToObj(const ApiKey& key) override;
  // The instance manager the last read made; null before.
  DbDomain* getRootDomain() override { return rootDomain_; }

 private:
  KvObj* object_;                               // not owned
  DbDomain* rootDomain_ = nullptr;              // lives in the object's database
  DbDatabasePostReadersExecuter* postReaders_;  // not owned
};

#endif
