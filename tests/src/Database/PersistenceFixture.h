// A fixture for the document readers and writers: a temporary directory for
// the files, documents on paths in it, model objects and domains made through
// the node factory, a dump of a domain's tree to compare, and the databases
// a test opened in the process's manager closed again afterwards.
#ifndef KV_TESTS_SRC_DATABASE_PERSISTENCEFIXTURE_H
#define KV_TESTS_SRC_DATABASE_PERSISTENCEFIXTURE_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <kestrelmodel/Database/KvReadDatabase.h>
#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbWrite.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Model/KvObj.h>
#include "support/ScratchFolder.h"

class PersistenceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    kvInit();
    apiErr.setSilent(true);
    apiErr.clear();
    for (DbDatabase* db : mgr().databases()) before_.insert(db);
    ASSERT_TRUE(scratch_.made());
    dir_ = scratch_.path();
  }
  void TearDown() override {
    for (DbDatabase* db : mgr().databases())
      if (!before_.count(db)) mgr().closeDatabase(db);
    apiErr.clear();
  }

  static DbDatabaseMgr& mgr() { return DbDatabaseMgr::the(); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  ApiDocumentRef document(const std::string& name, ApiDocument::DocType type = ApiDocument::kDatabaseDocType) const {
    ApiDocumentRef ref;
    ref.setDocument(ApiFullPathDocument(path(name).c_str(), type));
    return ref;
  }
  DbDatabase* open(const ApiDocumentRef& doc) { return mgr().openDocument(doc); }

  static KvObj* addObj(DbDomain& in, const RWClassicWString& name, const RWClassicWString& description = {},
                       ApiObjBehaviorTag tag = kBehaviorPersistent) {
    auto* o = static_cast<KvObj*>(DbNodeFactory::the().create(KvObj::kType));
    EXPECT_TRUE(in.addChild(o));
    o->setDisplayName(name);
    o->setDescription(description);
    KvExNodeBehaviorMgr::the().setNodeBehavior(tag, *o);
    return o;
  }
  static DbDomain* addDomain(DbDomain& in, ApiObjBehaviorTag tag = kBehaviorPersistent) {
    auto* d = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
    EXPECT_TRUE(in.addChild(d));
    KvExNodeBehaviorMgr::the().setNodeBehavior(tag, *d);
    return d;
  }

  // Writes `db` into its document's file.
  static bool write(DbDatabase& db) {
    DbWrite w(db, db.documentRef(), db);
    return w.execute();
  }

  // One line per node below `d`: its key below `d`, type, and for a model
  // object its name and description.
  static std::string dump(const DbDomain& d) {
    std::string out;
    dumpInto(d, d.key().length(), d, out);
    return out;
  }

  std::string fileBytes(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Puts bytes into a file directly (no flushing: damaged copies are many).
  void putFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  bool exists(const std::string& name) const { return access(path(name).c_str(), F_OK) == 0; }
  // `bytes` put in the file "copy.kvdb" and read as a database of its own
  // on `threads` threads, apiErr cleared first. Whether the read succeeded;
  // `db` is the database read (null when none is open).
  bool readFileOnThreads(const std::string& bytes, unsigned threads, DbDatabase*& db) {
    putFile("copy.kvdb", bytes);
    ApiDocumentRef doc = document("copy.kvdb");
    apiErr.clear();
    bool read = false;
    {
      KvReadDatabase r(doc, nullptr);
      r.setThreads(threads);
      read = r.read();
    }
    db = mgr().databaseOfDocument(doc);
    return read;
  }

 private:
  static void dumpInto(const DbDomain& d, uint32_t skip, const DbDomain& top, std::string& out) {
    for (const DbNode* n : d.children()) {
      ApiKey k = n->key();
      ApiKey rel;
      for (uint32_t i = skip; i < k.length(); ++i) rel.push(k[i]);
      out += rel.toString() + " t" + std::to_string(n->type());
      if (auto* o = dynamic_cast<const KvObj*>(n))
        out += " \"" + o->displayName().toUtf8().str() + "\" \"" + o->description().toUtf8().str() + "\"";
      out += "\n";
      if (n->isDomain()) dumpInto(static_cast<const DbDomain&>(*n), skip, top, out);
    }
  }

  std::set<DbDatabase*> before_;
  ScratchFolder scratch_{"kvpersist"};
  std::string dir_;
};

#endif
