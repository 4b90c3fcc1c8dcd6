/*
 * Reads a document into a new instance manager placed in the same domain as the given object. read
 * first makes the manager, then has the contents read into it; keyToObj afterwards resolves keys
 * relative to that manager.
 */
#include <kestrelmodel/Database/KvReadToObj.h>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/DbActions/DbInstanceMgr.h>
#include <kestrelmodel/host/DbActions/DbInstanceMgrCreator.h>
#include <kestrelmodel/host/DbActions/DbObjCreateWithAlert.h>
#include <kestrelmodel/host/DbActions/DbReadToDomain.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Model/KvInit.h>

namespace {
constexpr const char* kSourceFile = "src/Database/KvReadToObj.cpp";
}  // namespace

KvReadToObj::KvReadToObj(const ApiDocumentRef& document, KvObj& object, DbDatabasePostReadersExecuter* postReaders)
    : KvReader(document), object_(&object), postReaders_(postReaders) {}

KvReadToObj::~KvReadToObj() = default;

bool KvReadToObj::read() {
  if (!kvCheckInitialised("KvReadToObj::read")) return false;
  if (!hasDatabase()) {
    apiReport("APIFUNCKV_NO_DOCUMENT", kSourceFile, "KvReadToObj::read", __LINE__, "the reader was built on the null document");
    return false;
  }
  DbDomain* domain = object_->domain();
  if (!domain) {
    apiReport("APIFUNCKV_OBJECT_IN_NO_DOMAIN", kSourceFile, "KvReadToObj::read", __LINE__,
              "the object beside which to read lies in no domain");
    return false;
  }
  // The document reaches the read through the creator of the manager: the reader below is given
  // only the manager.
  const ApiDocumentRef& document = database().documentRef();

  DbNode* made = nullptr;
  {
    DbInstanceMgrCreator creator(document);
    DbInstanceMgrAllocator allocator(*domain);
    DbObjCreateWithAlert create(creator, allocator, creator.behaviorTag());
    create.execute();
    made = create.object();
  }
  // The result of execute is not looked at; the made object decides. The cast gives null when
  // nothing was made and when the node is of another kind.
  auto* instanceMgr = dynamic_cast<DbInstanceMgr*>(made);
  if (!instanceMgr) {
    apiReport("APIFUNCKV_NO_INSTANCE_MANAGER", kSourceFile, "KvReadToObj::read", __LINE__,
              "no instance manager could be made in the object's domain");
    return false;
  }
  // Set before the contents are read, so after a failed read keyToObj still searches this manager.
  rootDomain_ = instanceMgr;

  DbReadToDomain reader(*instanceMgr, postReaders_);
  bool ok = reader.execute();
  if (ok) setOldestDatabaseVersion(reader.oldestDatabaseVersion());
  return ok;
}

// Keys count from the manager and not from the database that holds it; without a manager the
// answer is null.
DbNode* KvReadToObj::keyToObj(const ApiKey& key) { return rootDomain_ ? rootDomain_->domainKeyToNode(key) : nullptr; }
