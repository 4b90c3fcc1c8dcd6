/*
 * Copies a document's contents into the root object's domain and later finds the copies by their
 * old keys. read fills keyMap_, and keyToObj depends on it, so lookups find nothing until a read
 * has recorded keys.
 */
#include <kestrelmodel/Database/KvReadAndAdd.h>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/DbActions/DbReadAndCopy.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Model/KvInit.h>

namespace {
constexpr const char* kSourceFile = "src/Database/KvReadAndAdd.cpp";
unsigned protoKeyHash(const ApiProtoKey& k) { return k.value; }
}  // namespace

KvReadAndAdd::KvReadAndAdd(const ApiDocumentRef& document, KvObj& rootObject)
    : KvReader(document), keyMap_(protoKeyHash, 64), rootObject_(&rootObject) {}

KvReadAndAdd::~KvReadAndAdd() = default;

bool KvReadAndAdd::read() {
  if (!kvCheckInitialised("KvReadAndAdd::read")) return false;
  DbDomain* target = rootObject_->domain();
  if (!target) {
    apiReport("APIFUNCKV_OBJECT_IN_NO_DOMAIN", kSourceFile, "KvReadAndAdd::read", __LINE__,
              "the root object lies in no domain");
    return false;
  }
  if (!hasDatabase()) {
    apiReport("APIFUNCKV_NO_DOCUMENT", kSourceFile, "KvReadAndAdd::read", __LINE__, "the reader was built on the null document");
    return false;
  }
  DbDatabase& db = database();
  // The document's own database is the source and target receives the nodes; keyMap_ is passed in
  // to collect the old and new keys.
  DbReadAndCopy copy(db, db.documentRef(), *target, keyMap_);
  bool ok = copy.execute();
  if (ok) setOldestDatabaseVersion(copy.oldestDatabaseVersion());
  return ok;
}

DbNode* KvReadAndAdd::keyToObj(const ApiKey& key) {
  if (key.isEmpty()) return nullptr;
  ApiKey mapped;
  if (!keyMap_.findValue(key[0], mapped)) return nullptr;
  // Only the first component is translated. If the map holds 5 as 31, the key 5/2/9 becomes
  // 31/2/9, while the key 5 alone is just 31.
  if (key.length() > 1) mapped.append(key, 1);
  DbDomain* root = getRootDomain();
  return root ? root->databaseKeyToNode(mapped) : nullptr;
}

DbDomain* KvReadAndAdd::getRootDomain() { return rootObject_->domain(); }
