// A chain of domains far deeper than the stack allows recursion for: it is
// built, its keys computed, walked, deleted with undo and redo, and destroyed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbDomainTraverse.h>
#include <kestrelmodel/host/DbActions/DbObjDeleteAlertingAction.h>
#include <kestrelmodel/host/DbActions/DbWrite.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

namespace {

constexpr uint32_t kDepth = 100000;

// Counts the nodes a walk meets; stops at the node `stopAt` when set.
class Counter : public DbDomainTraverse {
 public:
  using DbDomainTraverse::DbDomainTraverse;
  bool actOnNode(DbNode& n) override {
    ++met;
    return &n != stopAt;
  }
  size_t met = 0;
  const DbNode* stopAt = nullptr;
};

// Remembers what the last alert told: how many ids, and the last of them.
struct LastAlert : DbDeleteAlertListener {
  size_t count = 0;
  ApiId last;
  bool deleteAlert(const RWClassicTValSlist<ApiId>& ids, bool) override {
    count = 0;
    for (const ApiId& id : ids) {
      ++count;
      last = id;
    }
    return true;
  }
};

// db
//   1 domain
//     1.1 domain ... kDepth domains in a chain
//       1.1. ... .1 an object at the bottom, and 1.1. ... .2 a second one
class DbDeepTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tm.clear();
    apiErr.setSilent(true);
    apiErr.clear();
    DbDomain* d = db;
    for (uint32_t i = 0; i < kDepth; ++i) {
      auto* next = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
      ASSERT_TRUE(d->addChild(next));
      d = next;
    }
    bottom = d;
    leaf = DbNodeFactory::the().create(DbNode::kObjType);
    ASSERT_TRUE(bottom->addChild(leaf));
    ASSERT_TRUE(bottom->addChild(DbNodeFactory::the().create(DbNode::kObjType)));
    DbDeleteAlertListener::addListener(&alert);
  }
  void TearDown() override {
    DbDeleteAlertListener::removeListener(&alert);
    tm.clear();
    apiErr.clear();
  }

  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  std::unique_ptr<DbDatabaseMgr> mgr = std::make_unique<DbDatabaseMgr>();
  DbDatabase* db = mgr->createDatabase();
  DbDomain* bottom = nullptr;
  DbNode* leaf = nullptr;
  LastAlert alert;
};

TEST_F(DbDeepTreeTest, KeysOfTheDeepestNodesArePathsThatNameThem) {
  ApiKey k = leaf->key();
  ASSERT_EQ(k.length(), kDepth + 1);
  EXPECT_EQ(k.last().value, 1u);
  EXPECT_EQ(k[0].value, 1u);
  EXPECT_EQ(k[kDepth / 2].value, 1u);
  EXPECT_EQ(bottom->key().length(), kDepth);
  EXPECT_TRUE(k.isDomainKey(bottom->key()));
  EXPECT_EQ(dbNodeNonConstFromApiId(*mgr, leaf->apiId()), leaf);
  ApiKey second = bottom->key();
  second.push(2);
  EXPECT_EQ(dbNodeNonConstFromApiId(*mgr, ApiId(db->id(), second)), bottom->child(2));
  EXPECT_NE(second, k);
  EXPECT_NE(second.hash(), k.hash());
}

TEST_F(DbDeepTreeTest, AWalkMeetsEveryNodeAndStopsWhereTold) {
  Counter all(*db);
  ASSERT_TRUE(all.execute());
  EXPECT_EQ(all.met, kDepth + 2);
  Counter stopping(*db);
  stopping.stopAt = leaf;
  EXPECT_FALSE(stopping.execute());
  EXPECT_EQ(stopping.met, kDepth + 1);
}

TEST_F(DbDeepTreeTest, DeletingTheChainAlertsOfEveryNodeAndUndoesAndRedoes) {
  DbObj& top = static_cast<DbObj&>(*db->child(1));
  const ApiId leafId = leaf->apiId();
  ASSERT_TRUE(DbActionsFacadeObjDeleteWithAlert(top).execute());
  EXPECT_EQ(alert.count, kDepth + 2);
  EXPECT_EQ(alert.last.key().length(), kDepth + 1) << "the second object at the bottom comes last";
  EXPECT_EQ(alert.last.key().last().value, 2u);
  EXPECT_EQ(db->childCount(), 0u);
  EXPECT_EQ(dbNodeNonConstFromApiId(*mgr, leafId), nullptr);
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(dbNodeNonConstFromApiId(*mgr, leafId), leaf);
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(dbNodeNonConstFromApiId(*mgr, leafId), nullptr);
  tm.clear();  // the undo step held the chain: it ends it now
  EXPECT_EQ(db->childCount(), 0u);
}

TEST_F(DbDeepTreeTest, TheManagerEndsTheChainWithItsDatabase) {
  mgr.reset();
  SUCCEED();
}

// The file keeps its depth limit; the report names the first node too deep
// by a shortened key, not by all of its components.
TEST_F(DbDeepTreeTest, WritingIsRefusedWithAShortenedKey) {
  DbWrite w(*db, db->documentRef(), *db);
  std::string bytes;
  EXPECT_FALSE(w.writeToBytes(bytes));
  ASSERT_EQ(apiErr.reports().size(), 1u);
  const std::string& detail = apiErr.reports()[0].detail;
  EXPECT_LT(detail.size(), 200u) << detail.substr(0, 300);
  EXPECT_NE(detail.find("(256 components) lies deeper than 255"), std::string::npos) << detail.substr(0, 300);
}

}  // namespace
