/*
 * Puts the cluster's variables into the process environment, starts the library and its PostgreSQL
 * store, then names a model for the running test. Models are written and read through the store,
 * while a separate connection, opened on first use, queries the tables directly, so a test can
 * compare what a client sees with the versions in the rows. TearDown uses that same connection to
 * delete the row of the test's model.
 */
#include "PgFixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <kestrelmodel/Database/KvReadDatabase.h>

bool pgLoadClusterEnvironment(const std::string& file, std::string& why) {
  std::ifstream in(file);
  if (!in) {
    why = "no cluster variables in '" + file + "': start the cluster with scripts/pg-cluster.sh start FILE";
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    // Only the first '=' splits the line, so "A=b=c" sets A to "b=c"; a line without one is
    // skipped. A variable that is already set is overwritten.
    size_t eq = line.find('=');
    if (eq != std::string::npos) setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
  }
  return true;
}

namespace {

// Every test program of the store reads the cluster's variables before
// its first test.
class ClusterEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* file = std::getenv("KV_PG_ENV");
    std::string why;
    ASSERT_TRUE(file && pgLoadClusterEnvironment(file, why))
        << (file ? why : "KV_PG_ENV names no file: run the tests through ctest, which starts the cluster");
    // Reached only when the variables are set: the fatal assertion above returns from SetUp
    // otherwise.
    kvInit();
    kvPgInit();
  }
};

// Registered during static initialization, so it is in place before main runs the tests;
// googletest owns and deletes the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ClusterEnvironment);

}  // namespace

void PgFixture::SetUp() {
  PersistenceFixture::SetUp();
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  // The process number keeps apart test programs that run the same test on the shared cluster at
  // the same time.
  model_ = std::string(t->test_suite_name()) + "." + t->name() + "." + std::to_string(getpid());
}

void PgFixture::TearDown() {
  if (sql_) {
    kvpg::PgParams p;
    p.text(model_);
    sql_->exec("DELETE FROM kestrelmodel_models WHERE name = $1", p);
  }
  sql_.reset();
  PersistenceFixture::TearDown();
}

ApiDocumentRef PgFixture::pgDocument(const std::string& location) {
  ApiDocumentRef doc;
  std::string why;
  EXPECT_TRUE(kvPgDocument(location, doc, why)) << why;
  return doc;
}

DbDatabase* PgFixture_readModel(const std::string& location) {
  ApiDocumentRef doc;
  std::string why;
  // Failures are told by null alone, with no test expectation recorded, unlike in pgDocument.
  if (!kvPgDocument(location, doc, why)) return nullptr;
  KvReadDatabase reader(doc, nullptr);
  if (!reader.read()) return nullptr;
  return DbDatabaseMgr::the().databaseOfDocument(doc);
}

void PgFixture::makeModel(const std::string& location, const std::vector<std::string>& names) {
  DbDatabase* db = mgr().createDatabase(pgDocument(location));
  // A fatal assertion returns from makeModel only; the calling test goes on.
  ASSERT_NE(db, nullptr);
  for (const std::string& n : names) addObj(*db, wide(n));
  ASSERT_TRUE(save(*db)) << lastReportText();
  mgr().closeDatabase(db);
}

kvpg::PgConnection& PgFixture::sql() {
  if (!sql_) {
    std::string why;
    sql_ = kvpg::PgConnection::connect("", why);
    EXPECT_TRUE(sql_) << why;
  }
  return *sql_;
}

std::vector<std::string> PgFixture::rowVersions(const std::string& model) {
  kvpg::PgParams p;
  p.text(model);
  kvpg::PgResult r = sql().exec(
      "SELECT n.key, n.version FROM kestrelmodel_nodes n JOIN kestrelmodel_models m ON m.id = n.model"
      " WHERE m.name = $1 ORDER BY n.key",
      p);
  EXPECT_TRUE(r.ok()) << sql().why();
  std::vector<std::string> out;
  // A row with key 1.2 and version 3 becomes "1.2=3".
  for (int i = 0; i < r.rows(); ++i) out.push_back(std::string(r.bytes(i, 0)) + "=" + std::to_string(r.int8(i, 1)));
  return out;
}

int64_t PgFixture::modelVersion(const std::string& model) {
  kvpg::PgParams p;
  p.text(model);
  kvpg::PgResult r = sql().exec("SELECT version FROM kestrelmodel_models WHERE name = $1", p);
  EXPECT_TRUE(r.ok()) << sql().why();
  // -1 stands for a model that has no row.
  return r.rows() ? r.int8(0, 0) : -1;
}

KvObj* pgObjAt(DbDatabase& db, const std::string& key) {
  ApiKey k;
  if (!ApiKey::fromString(key, k)) return nullptr;
  return dynamic_cast<KvObj*>(db.databaseKeyToNode(k));
}

KvObj* pgAddObj(DbDomain& d, const std::string& utf8Name) {
  auto* o = static_cast<KvObj*>(DbNodeFactory::the().create(KvObj::kType));
  if (!d.addChild(o)) {
    // A refused node has no parent to own it, so it is deleted here.
    delete o;
    return nullptr;
  }
  o->setDisplayName(RWClassicWString(RWClassicCString(utf8Name), RWClassicWString::multiByte));
  KvExNodeBehaviorMgr::the().setNodeBehavior(kBehaviorPersistent, *o);
  return o;
}

std::string pgTopNames(const DbDatabase& db) {
  std::string out;
  // Children of other types are left out; two objects give, for instance, "1=A 2=B".
  for (const DbNode* n : db.children())
    if (auto* o = dynamic_cast<const KvObj*>(n))
      out += (out.empty() ? "" : " ") + n->key().toString() + "=" + o->displayName().toUtf8().str();
  return out;
}
