#include <kestrelmodel/Database/KvReader.h>

#include <gtest/gtest.h>

#include <vector>

#include <kestrelmodel/Database/KvReadAndAdd.h>
#include <kestrelmodel/Database/KvReadDatabase.h>
#include <kestrelmodel/Database/KvReadToObj.h>
#include <kestrelmodel/host/DbActions/DbDatabasePostReadersExecuter.h>
#include <kestrelmodel/host/DbActions/DbInstanceMgr.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>
#include <kestrelmodel/Modify/KvObjSetDisplayName.h>
#include "src/Database/PersistenceFixture.h"

namespace {

// The model the readers read: names with non-ASCII text, an empty name, a
// name twice, descriptions, nested domains, and transient objects (one of
// them a domain with a child) that never reach the file.
const char* kModel =
    "1 t4 \"Alpha\" \"first\"\n"
    "2 t4 \"Gr\xc3\xb6\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\" \"non-ASCII \xe2\x9c\x93\"\n"
    "3 t4 \"\" \"\"\n"
    "5 t2\n"
    "5.1 t4 \"Inner\" \"nested\"\n"
    "5.2 t2\n"
    "5.2.1 t4 \"Deep\" \"d\"\n"
    "6 t4 \"Alpha\" \"second alpha\"\n";

// The keys of the model's nodes in the document, in dump order.
const std::vector<ApiKey> kModelKeys = {{1}, {2}, {3}, {5}, {5, 1}, {5, 2}, {5, 2, 1}, {6}};

class KvReaderTest : public PersistenceFixture {
 protected:
  void SetUp() override {
    PersistenceFixture::SetUp();
    docA = document("a.kvdb");
    DbDatabase* a = open(docA);
    addObj(*a, L"Alpha", L"first");
    addObj(*a, L"Gr\u00f6\u00dfe \u65e5\u672c \U0001F600", L"non-ASCII \u2713");
    addObj(*a, L"", L"");
    addObj(*a, L"Temp", L"transient", kBehaviorTransient);
    DbDomain* d1 = addDomain(*a);
    addObj(*d1, L"Inner", L"nested");
    DbDomain* d2 = addDomain(*d1);
    addObj(*d2, L"Deep", L"d");
    DbDomain* gone = addDomain(*d2, kBehaviorTransient);
    addObj(*gone, L"hidden", L"below a transient domain");
    addObj(*a, L"Alpha", L"second alpha");
    ASSERT_TRUE(write(*a));
    // The readers start from the file alone.
    ASSERT_TRUE(mgr().closeDatabase(a));

    // The database of the host object the readers read beside.
    host = open(document("host.kvdb"));
    hostDomain = addDomain(*host);
    hostObj = addObj(*hostDomain, L"host object");
  }

  // Every model object below `root` is in `db`'s index under its name, and
  // the index holds `expectedEntries` entries.
  static void expectIndexed(DbDatabase& db, const DbDomain& root, size_t expectedEntries) {
    for (const DbNode* n : root.children()) {
      if (auto* o = dynamic_cast<const KvObj*>(n)) {
        EXPECT_TRUE(db.displayNameMap().contains(o->displayName(), o));
      }
      if (n->isDomain()) expectIndexed(db, static_cast<const DbDomain&>(*n), 0);
    }
    if (expectedEntries) {
      EXPECT_EQ(db.displayNameMap().entryCount(), expectedEntries);
    }
  }
  // keyToObj gives, for each key of the document, the node of that line of
  // the dump of `root`.
  static void expectKeysResolve(KvReader& r, const DbDomain& root) {
    std::vector<const DbNode*> inOrder;
    collect(root, inOrder);
    ASSERT_EQ(inOrder.size(), kModelKeys.size());
    for (size_t i = 0; i < kModelKeys.size(); ++i) EXPECT_EQ(r.keyToObj(kModelKeys[i]), inOrder[i]) << kModelKeys[i].toString();
    EXPECT_EQ(r.keyToObj(ApiKey({4})), nullptr) << "the transient object is not there";
    EXPECT_EQ(r.keyToObj(ApiKey({5, 2, 2})), nullptr) << "nor the transient domain";
    EXPECT_EQ(r.keyToObj(ApiKey({99})), nullptr);
  }
  static void collect(const DbDomain& d, std::vector<const DbNode*>& out) {
    for (const DbNode* n : d.children()) {
      out.push_back(n);
      if (n->isDomain()) collect(static_cast<const DbDomain&>(*n), out);
    }
  }

  ApiDocumentRef docA;
  DbDatabase* host = nullptr;
  DbDomain* hostDomain = nullptr;
  KvObj* hostObj = nullptr;
};

TEST_F(KvReaderTest, AWholeReadOrWriteSetsTheSavedMarkerACopyDoesNot) {
  auto& tm = KvExTransactionMgr::the();
  tm.clear();
  KvReadDatabase r(docA, nullptr);
  ASSERT_TRUE(r.read());
  DbDatabase* a = mgr().databaseOfDocument(docA);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(tm.isSaved(*a)) << "what its file holds";
  auto* obj = dynamic_cast<KvObj*>(a->children().front());
  ASSERT_NE(obj, nullptr);
  ASSERT_TRUE(KvObjSetDisplayName(*obj, L"Changed").execute());
  EXPECT_FALSE(tm.isSaved(*a));
  ASSERT_TRUE(tm.undo(*a));
  EXPECT_TRUE(tm.isSaved(*a)) << "undone back to the file";
  ASSERT_TRUE(tm.redo(*a));
  ASSERT_TRUE(write(*a));
  EXPECT_TRUE(tm.isSaved(*a)) << "written";

  EXPECT_FALSE(tm.isSaved(*host)) << "never read nor written";
  tm.markSaved(*host);
  KvReadAndAdd copy(docA, *hostObj);
  ASSERT_TRUE(copy.read());
  EXPECT_FALSE(tm.isSaved(*host)) << "a copy into it is a change";
  tm.clear();
}

TEST_F(KvReaderTest, TransientObjectsAreNotInTheFile) {
  std::string bytes = fileBytes("a.kvdb");
  EXPECT_EQ(bytes.find("Temp"), std::string::npos);
  EXPECT_EQ(bytes.find("hidden"), std::string::npos);
  EXPECT_NE(bytes.find("Inner"), std::string::npos);
}

TEST_F(KvReaderTest, ReadAsADatabase) {
  KvReadDatabase r(docA, nullptr);
  EXPECT_EQ(r.type(), KvReader::ReadDatabaseType);
  EXPECT_TRUE(r.oldestDatabaseVersion().isNull());
  ASSERT_TRUE(r.read()) << apiErr.reports().back().detail;
  EXPECT_EQ(r.type(), KvReader::ReadDatabaseType);
  DbDatabase* a = mgr().databaseOfDocument(docA);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(r.getRootDomain(), a);
  EXPECT_EQ(dump(*a), kModel);
  expectIndexed(*a, *a, 6);
  EXPECT_EQ(a->displayNameMap().count(L"Alpha"), 2u);
  EXPECT_EQ(a->displayNameMap().count(L""), 1u);
  expectKeysResolve(r, *a);
  EXPECT_EQ(r.oldestDatabaseVersion(), DbDatabaseVersion::current());

  EXPECT_TRUE(a->databaseVersion().isNull()) << "reading leaves the database's version to the host";
  r.updateOldestVersionToDatabase();
  EXPECT_EQ(a->databaseVersion(), DbDatabaseVersion::current());

  // Reading again into the filled database fails (its keys are taken) and
  // leaves the database and the remembered version as they were.
  apiErr.clear();
  EXPECT_FALSE(r.read());
  EXPECT_EQ(apiErr.reports().size(), 1u);
  EXPECT_EQ(dump(*a), kModel);
  expectIndexed(*a, *a, 6);
  EXPECT_EQ(r.oldestDatabaseVersion(), DbDatabaseVersion::current());
}

TEST_F(KvReaderTest, ReadIntoAnInstanceManager) {
  KvReadToObj r(docA, *hostObj, nullptr);
  EXPECT_EQ(r.type(), KvReader::ReadToObjType);
  EXPECT_EQ(r.getRootDomain(), nullptr);
  EXPECT_EQ(r.keyToObj(ApiKey({1})), nullptr) << "no instance manager yet";
  ASSERT_TRUE(r.read()) << apiErr.reports().back().detail;
  EXPECT_EQ(r.type(), KvReader::ReadToObjType);
  auto* im = dynamic_cast<DbInstanceMgr*>(r.getRootDomain());
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(im->domain(), hostDomain) << "made beside the object";
  EXPECT_EQ(im->documentRef(), docA);
  EXPECT_EQ(dump(*im), kModel);
  expectIndexed(*host, *im, 6 + 1);
  expectKeysResolve(r, *im);
  EXPECT_EQ(r.oldestDatabaseVersion(), DbDatabaseVersion::current());

  // A second read makes a second instance manager and answers it.
  ASSERT_TRUE(r.read());
  auto* second = r.getRootDomain();
  EXPECT_NE(second, im);
  EXPECT_EQ(dump(*second), kModel);
  EXPECT_EQ(hostDomain->childCount(), 3u);
  expectIndexed(*host, *second, 2 * 6 + 1);
}

// Making the instance manager is an undoable step: undoing it takes the
// instance manager away with what was read into it, index entries included;
// redoing it brings both back.
TEST_F(KvReaderTest, UndoingTheReadIntoAnInstanceManager) {
  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  tm.clear();
  KvReadToObj r(docA, *hostObj, nullptr);
  ASSERT_TRUE(r.read());
  DbDomain* im = r.getRootDomain();
  ASSERT_TRUE(tm.canUndo());
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(hostDomain->childCount(), 1u);
  EXPECT_EQ(host->displayNameMap().entryCount(), 1u) << "the host object's entry alone";
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(hostDomain->child(im->protoKey()), im);
  EXPECT_EQ(dump(*im), kModel);
  expectIndexed(*host, *im, 6 + 1);
  tm.clear();
}

TEST_F(KvReaderTest, ReadAndAddCopiesWithFreshKeys) {
  addObj(*hostDomain, L"already there");  // so the copies' keys differ from the file's
  KvReadAndAdd r(docA, *hostObj);
  EXPECT_EQ(r.type(), KvReader::ReadAndAddType);
  EXPECT_EQ(r.rootKvObj(), hostObj);
  EXPECT_EQ(r.getRootDomain(), hostDomain);
  ASSERT_TRUE(r.read()) << apiErr.reports().back().detail;
  EXPECT_EQ(r.type(), KvReader::ReadAndAddType);
  EXPECT_EQ(hostDomain->childCount(), 2u + 5u);
  expectIndexed(*host, *hostDomain, 6 + 2);

  // Each key of the document names the copy of its node: the first
  // component through the map, the rest as it was.
  const char* lines[] = {"Alpha/first", nullptr, "/", nullptr, "Inner/nested", nullptr, "Deep/d", "Alpha/second alpha"};
  for (size_t i = 0; i < kModelKeys.size(); ++i) {
    SCOPED_TRACE(kModelKeys[i].toString());
    DbNode* n = r.keyToObj(kModelKeys[i]);
    ASSERT_NE(n, nullptr);
    ApiKey mapped = n->key();
    EXPECT_EQ(mapped[0], hostDomain->protoKey());
    EXPECT_EQ(mapped[1], 3u + (i < 3 ? kModelKeys[i][0] - 1 : kModelKeys[i][0] - 2)) << "fresh, in file order";
    for (uint32_t c = 1; c < kModelKeys[i].length(); ++c) EXPECT_EQ(mapped[c + 1], kModelKeys[i][c]);
    if (lines[i]) {
      auto* o = dynamic_cast<KvObj*>(n);
      ASSERT_NE(o, nullptr);
      EXPECT_EQ(o->displayName().toUtf8().str() + "/" + o->description().toUtf8().str(), lines[i]);
    }
  }
  EXPECT_EQ(r.keyToObj(ApiKey({4})), nullptr) << "a component the copy did not record";
  EXPECT_EQ(r.keyToObj(ApiKey({4, 1})), nullptr);
  EXPECT_EQ(r.keyToObj(ApiKey()), nullptr);
  EXPECT_EQ(r.keyToObj(ApiKey({5, 7})), nullptr) << "a mapped component with nothing below";
  EXPECT_EQ(r.oldestDatabaseVersion(), DbDatabaseVersion::current());
}

TEST_F(KvReaderTest, PostReadStepsRunOnTheDomainReadInto) {
  std::vector<const DbDomain*> seen;
  DbDatabasePostReadersExecuter post;
  post.addPostReader("see", [&](DbDomain& d) {
    seen.push_back(&d);
    return true;
  });
  KvReadDatabase asDatabase(docA, &post);
  ASSERT_TRUE(asDatabase.read());
  KvReadToObj toObj(docA, *hostObj, &post);
  ASSERT_TRUE(toObj.read());
  EXPECT_EQ(seen, (std::vector<const DbDomain*>{mgr().databaseOfDocument(docA), toObj.getRootDomain()}));
}

TEST_F(KvReaderTest, FailedReadsLeaveTheDefaultVersion) {
  ApiDocumentRef missing = document("missing.kvdb");
  KvReadDatabase asDatabase(missing, nullptr);
  KvReadToObj toObj(missing, *hostObj, nullptr);
  KvReadAndAdd andAdd(missing, *hostObj);
  for (KvReader* r : std::initializer_list<KvReader*>{&asDatabase, &toObj, &andAdd}) {
    SCOPED_TRACE(r->type());
    apiErr.clear();
    EXPECT_FALSE(r->read());
    EXPECT_EQ(r->oldestDatabaseVersion(), DbDatabaseVersion());
    ASSERT_EQ(apiErr.reports().size(), 1u);
    EXPECT_EQ(apiErr.reports()[0].code, "DB_FILE_UNREADABLE");
  }
  // The instance manager made before the failed read stays, empty.
  ASSERT_NE(toObj.getRootDomain(), nullptr);
  EXPECT_EQ(toObj.getRootDomain()->childCount(), 0u);
}

TEST_F(KvReaderTest, ObjectsOutsideAnyDomainAndTheNullDocument) {
  auto* loose = static_cast<KvObj*>(DbNodeFactory::the().create(KvObj::kType));
  {
    KvReadToObj toObj(docA, *loose, nullptr);
    KvReadAndAdd andAdd(docA, *loose);
    EXPECT_FALSE(toObj.read());
    EXPECT_FALSE(andAdd.read());
    EXPECT_EQ(andAdd.getRootDomain(), nullptr);
    EXPECT_EQ(andAdd.keyToObj(ApiKey({1})), nullptr);
  }
  delete loose;
  KvReadDatabase none(ApiDocumentRef(), nullptr);
  EXPECT_FALSE(none.read());
  EXPECT_EQ(none.getRootDomain(), nullptr);
  EXPECT_EQ(none.keyToObj(ApiKey({1})), nullptr);
  none.updateOldestVersionToDatabase();  // nothing to update: no crash
  EXPECT_EQ(apiErr.reports().back().code, "APIFUNCKV_NO_DOCUMENT");
}

}  // namespace
