// libFuzzer target of the database reader. Any bytes are read twice, as a
// database of their own and as a copy into a domain that holds a node
// already. An input whose first byte is odd is taken as a body of nodes
// instead, and put into a container with good checksums first (the second
// byte gives the node count, its low bit the version 1.0 or 1.1), so that
// the node and record parsers get inputs past the checksums. A read that fails must leave its target exactly as it was and
// say why; a read that succeeds must write back to a file that reads again
// and writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbReadAndCopy.h>
#include <kestrelmodel/host/DbActions/DbReader.h>
#include <kestrelmodel/host/DbActions/DbWrite.h>
#include <kestrelmodel/host/Idx/IdxOFile.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Model/KvObj.h>

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string written(DbDatabase& db, const DbDomain& domain) {
  DbWrite w(db, db.documentRef(), domain);
  std::string bytes;
  check(w.writeToBytes(bytes));
  return bytes;
}

unsigned hashKey(const ApiProtoKey& k) { return k.value; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    kvInit();
    apiErr.setSilent(true);
    return true;
  }();
  (void)ready;
  apiErr.clear();
  std::string wrapped;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (size >= 2 && (data[0] & 1)) {
    IdxOFile body;
    body.putBytes(data + 2, size - 2);
    wrapped = body.finish(1, data[1] & 1, data[1] >> 1);
    bytes = wrapped;
  }

  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();
  DbReader asDatabase(*db, db->documentRef(), *db);
  bool read = asDatabase.readFromBytes(bytes, "input");
  if (!read) {
    check(!apiErr.reports().empty());
    check(db->childCount() == 0 && db->displayNameMap().entryCount() == 0 && db->nextFreeComponent().value == 1);
  } else {
    std::string again = written(*db, *db);
    DbDatabase* second = mgr.createDatabase();
    DbReader reread(*second, second->documentRef(), *second);
    check(reread.readFromBytes(again, "rewritten"));
    check(written(*second, *second) == again);
  }

  // The same bytes as a copy beside a model object.
  DbDatabase* target = mgr.createDatabase();
  auto* domain = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
  target->addChild(domain);
  auto* obj = static_cast<KvObj*>(DbNodeFactory::the().create(KvObj::kType));
  domain->addChild(obj);
  obj->setDisplayName(L"there before");
  DbReadAndCopy::KeyMap keys(hashKey);
  DbReadAndCopy copy(*target, target->documentRef(), *domain, keys);
  bool copied = copy.readFromBytes(bytes, "input");
  check(copied == read);
  if (!copied) {
    check(domain->childCount() == 1 && keys.entries() == 0);
    check(target->displayNameMap().entryCount() == 1 && target->displayNameMap().contains(L"there before", obj));
    check(domain->nextFreeComponent().value == 2);
  }
  return 0;
}
