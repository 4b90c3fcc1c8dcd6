// The store in one process: a model's round trip through the rows, saves
// that write only what changed, conflicts between two clients, being told of
// others' saves, finding by name on the server, and clean failures.
#include <gtest/gtest.h>

#include <kestrelmodel/App/KvModelFile.h>
#include <kestrelmodel/Database/KvReadAndAdd.h>
#include <kestrelmodel/Database/KvReadDatabase.h>
#include <kestrelmodel/Database/KvReadToObj.h>
#include <kestrelmodel/pg/KvPgWatch.h>
#include "PgFixture.h"

namespace {

class KvPgStoreTest : public PgFixture {
 protected:
  // The same model through a second way of writing its location: a second
  // document, so a second database and client in this process.
  std::string other() const { return "pg:dbname=postgres#" + model(); }
};

// Names that break SQL spliced into statements, and text a column must
// hold: every value goes as a parameter, and comes back as it was.
const char* const kTrickyNames[] = {
    "it's",
    "say \"hi\"",
    "back\\slash\\",
    "a; DROP TABLE kestrelmodel_nodes; --",
    "'); DELETE FROM kestrelmodel_models; --",
    "$1 $2 ::text",
    "Grüße aus Köln",
    "部品 №5 ✓",
    "",
};

TEST_F(KvPgStoreTest, AModelComesBackAsItWasSavedWithEveryName) {
  const std::string loc = location(model() + " it's \"quoted\"; \\ ü");
  DbDatabase* db = mgr().createDatabase(pgDocument(loc));
  ASSERT_NE(db, nullptr);
  for (const char* n : kTrickyNames) addObj(*db, wide(n), wide(std::string("about ") + n));
  DbDomain* d = addDomain(*db);
  addObj(*d, wide("inner"), wide("deep"));
  addObj(*addDomain(*d), wide("deeper"));
  const std::string before = dump(*db);
  ASSERT_TRUE(save(*db)) << lastReportText();
  mgr().closeDatabase(db);

  DbDatabase* back = readModel(loc);
  ASSERT_NE(back, nullptr) << lastReportText();
  EXPECT_EQ(dump(*back), before);
  EXPECT_EQ(rowVersions(model() + " it's \"quoted\"; \\ ü").size(), std::size(kTrickyNames) + 4);

  // The server finds each name through its index.
  for (size_t i = 0; i < std::size(kTrickyNames); ++i) {
    SCOPED_TRACE(kTrickyNames[i]);
    std::vector<ApiKey> keys;
    std::string why;
    ASSERT_TRUE(KvPgStore::findByName(loc, kTrickyNames[i], keys, why)) << why;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].toString(), std::to_string(i + 1));
  }
  kvpg::PgParams p;
  p.text(model() + " it's \"quoted\"; \\ ü");
  sql().exec("DELETE FROM kestrelmodel_models WHERE name = $1", p);
}

// A name holding what a text column cannot (NUL, a lone surrogate) comes
// back exactly from the record; the column, and so a find on the server,
// has U+FFFD in their place.
TEST_F(KvPgStoreTest, TextsNoColumnCanHoldComeBackExactly) {
  const std::wstring odd{L'a', L'\0', L'b', static_cast<wchar_t>(0xD800), L'c'};
  DbDatabase* db = mgr().createDatabase(pgDocument(here()));
  addObj(*db, RWClassicWString(odd), RWClassicWString(odd));
  ASSERT_TRUE(save(*db)) << lastReportText();
  mgr().closeDatabase(db);
  DbDatabase* back = readModel(here());
  ASSERT_NE(back, nullptr) << lastReportText();
  KvObj* o = pgObjAt(*back, "1");
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(o->displayName() == RWClassicWString(odd));
  EXPECT_TRUE(o->description() == RWClassicWString(odd));
  std::vector<ApiKey> keys;
  std::string why;
  ASSERT_TRUE(KvPgStore::findByName(here(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c", keys, why)) << why;
  EXPECT_EQ(keys.size(), 1u);
}

TEST_F(KvPgStoreTest, FindByNameOnTheServerGivesEveryBearerInKeyOrder) {
  DbDatabase* db = mgr().createDatabase(pgDocument(here()));
  for (int i = 0; i < 12; ++i) addObj(*db, wide(i % 4 == 1 ? "Bolt" : "Nut " + std::to_string(i)));
  DbDomain* d = addDomain(*db);  // 13
  addObj(*d, wide("Bolt"));      // 13.1
  ASSERT_TRUE(save(*db)) << lastReportText();
  std::vector<ApiKey> keys;
  std::string why;
  ASSERT_TRUE(KvPgStore::findByName(here(), "Bolt", keys, why)) << why;
  std::vector<std::string> texts;
  for (const ApiKey& k : keys) texts.push_back(k.toString());
  EXPECT_EQ(texts, (std::vector<std::string>{"2", "6", "10", "13.1"}));
  ASSERT_TRUE(KvPgStore::findByName(here(), "bolt", keys, why)) << why;
  EXPECT_TRUE(keys.empty());
}

TEST_F(KvPgStoreTest, ASaveWritesOnlyTheNodesThatChanged) {
  makeModel(here(), {"a", "b", "c", "d", "e"});
  EXPECT_EQ(rowVersions(model()), (std::vector<std::string>{"1=1", "2=1", "3=1", "4=1", "5=1"}));

  DbDatabase* db = readModel(here());
  ASSERT_NE(db, nullptr) << lastReportText();
  pgObjAt(*db, "2")->setDisplayName(wide("B"));
  pgObjAt(*db, "3")->setDescription(wide("described"));
  db->deleteChild(pgObjAt(*db, "4"));
  addObj(*db, wide("f"));  // 6
  ASSERT_TRUE(save(*db)) << lastReportText();
  EXPECT_EQ(rowVersions(model()), (std::vector<std::string>{"1=1", "2=2", "3=2", "5=1", "6=2"}));
  EXPECT_EQ(modelVersion(model()), 2);

  // Nothing changed since: nothing is written, not even the model's version.
  ASSERT_TRUE(save(*db)) << lastReportText();
  EXPECT_EQ(modelVersion(model()), 2);
  pgObjAt(*db, "1")->setDisplayName(wide("A"));
  ASSERT_TRUE(save(*db)) << lastReportText();
  EXPECT_EQ(rowVersions(model()), (std::vector<std::string>{"1=3", "2=2", "3=2", "5=1", "6=2"}));

  const std::string saved = dump(*db);
  mgr().closeDatabase(db);
  DbDatabase* again = readModel(here());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(dump(*again), saved);
}

// What two clients do to one model, and whether the second save is refused.
struct TwoClients {
  const char* what;
  void (*first)(DbDatabase&);
  void (*second)(DbDatabase&);
  const char* conflictKeys;  // empty: the second save succeeds
  const char* after;         // the top nodes' names at the server afterwards
};

void rename(DbDatabase& db, const char* key, const char* name) {
  KvObj* o = pgObjAt(db, key);
  ASSERT_NE(o, nullptr);
  o->setDisplayName(RWClassicWString(RWClassicCString(name), RWClassicWString::multiByte));
}
void removeNode(DbDatabase& db, const char* key) {
  ApiKey k;
  ASSERT_TRUE(ApiKey::fromString(key, k));
  DbNode* n = db.databaseKeyToNode(k);
  ASSERT_NE(n, nullptr);
  ASSERT_TRUE(n->domain()->deleteChild(n));
}
void addInto(DbDatabase& db, const char* domainKey, const char* name) {
  ApiKey k;
  ASSERT_TRUE(ApiKey::fromString(domainKey, k));
  auto* d = dynamic_cast<DbDomain*>(db.databaseKeyToNode(k));
  ASSERT_NE(d, nullptr);
  ASSERT_NE(pgAddObj(*d, name), nullptr);
}

void PrintTo(const TwoClients& c, std::ostream* os) { *os << c.what; }

class KvPgTwoClients : public KvPgStoreTest, public ::testing::WithParamInterface<TwoClients> {};

TEST_P(KvPgTwoClients, ASaveOverAnotherClientsChangeIsRefusedWhole) {
  const TwoClients& c = GetParam();
  {  // 1 a, 2 b, 3 c, and the domain 4 holding 4.1 d
    DbDatabase* db = mgr().createDatabase(pgDocument(here()));
    for (const char* n : {"a", "b", "c"}) pgAddObj(*db, n);
    pgAddObj(*addDomain(*db), "d");
    ASSERT_TRUE(save(*db)) << lastReportText();
    mgr().closeDatabase(db);
  }
  DbDatabase* first = readModel(here());
  DbDatabase* second = readModel(other());
  ASSERT_TRUE(first && second && first != second) << lastReportText();
  c.first(*first);
  c.second(*second);
  const std::string secondsView = dump(*second);
  ASSERT_TRUE(save(*first)) << lastReportText();
  const std::vector<std::string> rowsAfterFirst = rowVersions(model());
  apiErr.clear();

  const bool conflict = *c.conflictKeys != 0;
  EXPECT_EQ(save(*second), !conflict) << lastReportText();
  std::string keys;
  for (const ApiKey& k : KvPgStore::lastConflict()) keys += (keys.empty() ? "" : " ") + k.toString();
  EXPECT_EQ(keys, c.conflictKeys);
  if (conflict) {
    EXPECT_EQ(lastReportCode(), "DB_STORE_CONFLICT");
    EXPECT_NE(lastReportText().find("nothing was written"), std::string::npos) << lastReportText();
    EXPECT_EQ(rowVersions(model()), rowsAfterFirst);  // nothing written
    EXPECT_EQ(dump(*second), secondsView);             // nothing lost in memory
  }
  mgr().closeDatabase(first);
  mgr().closeDatabase(second);
  DbDatabase* fresh = readModel(here());
  ASSERT_NE(fresh, nullptr) << lastReportText();
  EXPECT_EQ(pgTopNames(*fresh), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, KvPgTwoClients,
    ::testing::Values(
        TwoClients{"DifferentNodes", [](DbDatabase& d) { rename(d, "1", "x"); },
                   [](DbDatabase& d) { rename(d, "2", "y"); }, "", "1=x 2=y 3=c"},
        TwoClients{"TheSameNode", [](DbDatabase& d) { rename(d, "1", "x"); },
                   [](DbDatabase& d) { rename(d, "1", "y"); }, "1", "1=x 2=b 3=c"},
        TwoClients{"NameAndDescriptionOfOneNode", [](DbDatabase& d) { rename(d, "1", "x"); },
                   [](DbDatabase& d) { pgObjAt(d, "1")->setDescription(L"y"); }, "1", "1=x 2=b 3=c"},
        TwoClients{"RemovedByOneChangedByTheOther", [](DbDatabase& d) { removeNode(d, "2"); },
                   [](DbDatabase& d) { rename(d, "2", "y"); }, "2", "1=a 3=c"},
        TwoClients{"ChangedByOneRemovedByTheOther", [](DbDatabase& d) { rename(d, "2", "x"); },
                   [](DbDatabase& d) { removeNode(d, "2"); }, "2", "1=a 2=x 3=c"},
        TwoClients{"BothRemoveOneNode", [](DbDatabase& d) { removeNode(d, "3"); },
                   [](DbDatabase& d) { removeNode(d, "3"); }, "", "1=a 2=b"},
        TwoClients{"BothAddUnderOneKey",
                   [](DbDatabase& d) { pgAddObj(d, "x"); },
                   [](DbDatabase& d) { pgAddObj(d, "y"); }, "5", "1=a 2=b 3=c 5=x"},
        TwoClients{"AddIntoADomainTheOtherRemoved", [](DbDatabase& d) { removeNode(d, "4"); },
                   [](DbDatabase& d) { addInto(d, "4", "y"); }, "4.2", "1=a 2=b 3=c"},
        TwoClients{"RemoveADomainTheOtherAddedInto", [](DbDatabase& d) { addInto(d, "4", "x"); },
                   [](DbDatabase& d) { removeNode(d, "4"); }, "4.2", "1=a 2=b 3=c"},
        TwoClients{"SomeOfSeveralNodes",
                   [](DbDatabase& d) {
                     rename(d, "1", "x");
                     rename(d, "3", "x");
                   },
                   [](DbDatabase& d) {
                     rename(d, "1", "y");
                     rename(d, "2", "y");
                     rename(d, "3", "y");
                   },
                   "1 3", "1=x 2=b 3=x"}),
    [](const ::testing::TestParamInfo<TwoClients>& i) { return std::string(i.param.what); });

TEST_F(KvPgStoreTest, AClientIsToldWhenAnotherSaved) {
  makeModel(here(), {"a", "b"});
  DbDatabase* mine = readModel(here());
  ASSERT_NE(mine, nullptr) << lastReportText();
  KvPgWatch watch;
  std::string why;
  ASSERT_TRUE(watch.open(here(), why)) << why;
  EXPECT_EQ(watch.openedAt(), KvPgStore::knownVersion(*mine));
  EXPECT_EQ(KvPgStore::changedSinceRead(*mine, why), 0) << why;
  KvPgWatch::Change change;
  EXPECT_EQ(watch.wait(0, change, why), 0) << why;

  DbDatabase* theirs = readModel(other());
  ASSERT_NE(theirs, nullptr);
  rename(*theirs, "2", "B");
  pgAddObj(*theirs, "c");
  ASSERT_TRUE(save(*theirs)) << lastReportText();

  EXPECT_EQ(KvPgStore::changedSinceRead(*mine, why), 1) << why;
  EXPECT_EQ(KvPgStore::changedSinceRead(*theirs, why), 0) << why;
  ASSERT_EQ(watch.wait(60000, change, why), 1) << why;
  EXPECT_EQ(change.version, watch.openedAt() + 1);
  EXPECT_EQ(change.added, 1u);
  EXPECT_EQ(change.changed, 1u);
  EXPECT_EQ(change.removed, 0u);
  std::vector<KvPgWatch::Node> nodes;
  ASSERT_TRUE(watch.nodesOf(change.version, nodes, why)) << why;
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].key.toString() + "=" + nodes[0].name, "2=B");
  EXPECT_EQ(nodes[1].key.toString() + "=" + nodes[1].name, "3=c");

  // A save of another model is not this model's news.
  makeModel(location(model() + ".elsewhere"), {"z"});
  EXPECT_EQ(watch.wait(200, change, why), 0) << why;
  kvpg::PgParams p;
  p.text(model() + ".elsewhere");
  sql().exec("DELETE FROM kestrelmodel_models WHERE name = $1", p);

  // A client that saved over others' saves of other nodes still lacks them.
  rename(*mine, "1", "A");
  ASSERT_TRUE(save(*mine)) << lastReportText();
  EXPECT_EQ(KvPgStore::changedSinceRead(*mine, why), 1) << why;
}

TEST_F(KvPgStoreTest, ASaveOfAModelRemovedAtTheServerIsRefused) {
  makeModel(here(), {"a"});
  DbDatabase* db = readModel(here());
  ASSERT_NE(db, nullptr) << lastReportText();
  kvpg::PgParams p;
  p.text(model());
  ASSERT_TRUE(sql().exec("DELETE FROM kestrelmodel_models WHERE name = $1", p).ok());
  std::string why;
  EXPECT_EQ(KvPgStore::changedSinceRead(*db, why), 1) << why;
  rename(*db, "1", "x");
  EXPECT_FALSE(save(*db));
  EXPECT_EQ(lastReportCode(), "DB_STORE_CONFLICT");
  EXPECT_NE(lastReportText().find("removed"), std::string::npos) << lastReportText();
  EXPECT_EQ(modelVersion(model()), -1);  // not made again
}

// Regression: a failed second read of a client must not make its next save
// replace the model whole (which would drop other clients' changes).
TEST_F(KvPgStoreTest, AFailedSecondReadLeavesTheClientAsItWas) {
  makeModel(here(), {"a", "b"});
  DbDatabase* mine = readModel(here());
  DbDatabase* theirs = readModel(other());
  ASSERT_TRUE(mine && theirs) << lastReportText();
  rename(*theirs, "2", "B");
  ASSERT_TRUE(save(*theirs)) << lastReportText();

  KvReadDatabase again(mine->documentRef(), nullptr);
  EXPECT_FALSE(again.read());  // its nodes are there already
  rename(*mine, "1", "A");
  ASSERT_TRUE(save(*mine)) << lastReportText();
  mgr().closeDatabase(mine);
  mgr().closeDatabase(theirs);
  DbDatabase* fresh = readModel(here());
  ASSERT_NE(fresh, nullptr) << lastReportText();
  EXPECT_EQ(pgTopNames(*fresh), "1=A 2=B");
}

TEST_F(KvPgStoreTest, AWriteThatMustCreateRefusesAModelThatExists) {
  makeModel(here(), {"a"});
  const std::vector<std::string> before = rowVersions(model());
  DbDatabase* db = mgr().createDatabase(pgDocument(other()));
  pgAddObj(*db, "b");
  DbWrite w(*db, db->documentRef(), *db);
  w.setMode(DbWrite::Mode::kCreateNew);
  EXPECT_FALSE(w.execute());
  EXPECT_EQ(lastReportCode(), "DB_FILE_EXISTS");
  EXPECT_EQ(rowVersions(model()), before);
  DbWrite replace(*db, db->documentRef(), *db);  // the default replaces it whole
  EXPECT_TRUE(replace.execute()) << lastReportText();
  EXPECT_EQ(rowVersions(model()), (std::vector<std::string>{"1=2"}));
}

// The library's front door takes a location where it takes a path.
TEST_F(KvPgStoreTest, TheFrontDoorOpensCreatesAndSavesAModelAtALocation) {
  {
    auto made = KvModelFile::create(here());
    ASSERT_TRUE(made) << made.error().message();
    ASSERT_TRUE(made->addObject("Bracket", "steel"));
    ASSERT_TRUE(made->save()) << lastReportText();
  }
  EXPECT_FALSE(KvModelFile::create(here()));  // exists already
  auto opened = KvModelFile::open(here());
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_TRUE(opened->addObject("Washer"));
  ASSERT_TRUE(opened->save()) << lastReportText();
  EXPECT_EQ(rowVersions(model()), (std::vector<std::string>{"1=1", "2=2"}));  // the save wrote the new node only
  EXPECT_FALSE(KvModelFile::open(location(model() + ".missing")));
  EXPECT_FALSE(KvModelFile::open("pg:password=x#" + model()));
}

TEST_F(KvPgStoreTest, ADatabaseReadFromNoLocationHasNoVersionThere) {
  DbDatabase* db = mgr().createDatabase(document("plain.kvdb"));
  std::string why;
  EXPECT_EQ(KvPgStore::changedSinceRead(*db, why), -1);
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(KvPgStore::knownVersion(*db), -1);
}

TEST_F(KvPgStoreTest, AModelCopiedOrReadBesideAnObjectLeavesNoClientBehind) {
  makeModel(here(), {"a", "b"});
  DbDatabase* target = mgr().createDatabase(document("target.kvdb"));
  KvObj* root = addObj(*target, wide("root"));
  KvReadAndAdd copy(pgDocument(here()), *root);
  ASSERT_TRUE(copy.read()) << lastReportText();
  EXPECT_EQ(target->childCount(), 3u);
  EXPECT_EQ(KvPgStore::knownVersion(*target), -1);

  // Read into an instance manager beside a model object: the model's nodes
  // land there, and no database became the model's client.
  KvReadToObj beside(pgDocument(here()), *root, nullptr);
  ASSERT_TRUE(beside.read()) << lastReportText();
  ASSERT_NE(beside.getRootDomain(), nullptr);
  EXPECT_EQ(beside.getRootDomain()->childCount(), 2u);
  DbDatabase* own = mgr().databaseOfDocument(pgDocument(here()));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(KvPgStore::knownVersion(*own), -1);
}

struct BadRead {
  const char* what;
  std::string (*location)(const std::string& model);
  const char* code;
};

void PrintTo(const BadRead& c, std::ostream* os) { *os << c.what; }

class KvPgBadRead : public KvPgStoreTest, public ::testing::WithParamInterface<BadRead> {};

TEST_P(KvPgBadRead, FailsCleanlyWithAReport) {
  const BadRead& c = GetParam();
  EXPECT_EQ(readModel(c.location(model())), nullptr);
  EXPECT_EQ(lastReportCode(), c.code) << lastReportText();
  EXPECT_TRUE(mgr().databaseOfDocument(pgDocument(c.location(model())))->children().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Reads, KvPgBadRead,
    ::testing::Values(
        BadRead{"NoSuchModel", [](const std::string& m) { return "pg:#" + m + ".missing"; }, "DB_STORE_NO_MODEL"},
        BadRead{"NoServerThere", [](const std::string& m) { return "pg:host=/nonexistent/kv#" + m; },
                "DB_STORE_UNREACHABLE"}),
    [](const ::testing::TestParamInfo<BadRead>& i) { return std::string(i.param.what); });

TEST_F(KvPgStoreTest, AModelWhoseRowsAreNotSoundIsNotRead) {
  makeModel(here(), {"a", "b"});
  kvpg::PgParams p;
  p.text(model());
  ASSERT_TRUE(sql().exec("UPDATE kestrelmodel_nodes SET record = '\\x0401'::bytea"
                         " WHERE key = '2' AND model = (SELECT id FROM kestrelmodel_models WHERE name = $1)",
                         p)
                  .ok())
      << sql().why();
  EXPECT_EQ(readModel(here()), nullptr);
  EXPECT_EQ(lastReportCode(), "DB_FILE_DAMAGED");
}

TEST_F(KvPgStoreTest, ALocationHoldingAPasswordMakesNoDocument) {
  ApiDocumentRef doc;
  std::string why;
  EXPECT_FALSE(kvPgDocument("pg:password=hunter2x#" + model(), doc, why));
  EXPECT_TRUE(doc.isNullDocument());
  EXPECT_EQ(why.find("hunter2x"), std::string::npos);
}

}  // namespace
