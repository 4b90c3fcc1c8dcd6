#include <kestrelmodel/host/DbActions/DbObjDeleteAlertingAction.h>

#include <gtest/gtest.h>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

namespace {

// Counts node destructions, so that a deleted node held by undo history is
// seen to end exactly once.
struct CountedObj : DbObj {
  static inline int alive = 0;
  CountedObj() { ++alive; }
  ~CountedObj() override { --alive; }
};

struct Listener : DbDeleteAlertListener {
  std::vector<size_t> heard;
  bool refuse = false;
  bool deleteAlert(const RWClassicTValSlist<ApiId>& ids, bool) override {
    heard.push_back(ids.entries());
    return !refuse;
  }
};

class DeleteWithAlertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tm.clear();
    CountedObj::alive = 0;
    domain = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
    ASSERT_TRUE(db->addChild(domain));
    a = new CountedObj;
    b = new CountedObj;
    ASSERT_TRUE(domain->addChild(a));
    ASSERT_TRUE(domain->addChild(b));
    DbDeleteAlertListener::addListener(&listener);
  }
  void TearDown() override {
    DbDeleteAlertListener::removeListener(&listener);
    tm.clear();
  }
  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();
  DbDomain* domain = nullptr;
  CountedObj* a = nullptr;
  CountedObj* b = nullptr;
  Listener listener;
};

TEST_F(DeleteWithAlertTest, DeleteUndoRedoKeepsTheNodeAndItsKey) {
  ApiId id = a->apiId();
  ASSERT_TRUE(DbActionsFacadeObjDeleteWithAlert(*a).execute());
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, id), nullptr);
  EXPECT_EQ(CountedObj::alive, 2) << "held by the undo step";
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, id), a) << "back under its own key";
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, id), nullptr);
  tm.clear();
  EXPECT_EQ(CountedObj::alive, 1) << "dropping the history ends the deleted node";
}

TEST_F(DeleteWithAlertTest, DeletingADomainAlertsAboutTheWholeSubtree) {
  ASSERT_TRUE(DbActionsFacadeObjDeleteWithAlert(*domain).execute());
  EXPECT_EQ(listener.heard, (std::vector<size_t>{3}));
  EXPECT_EQ(db->childCount(), 0u);
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(db->domainKeyToNode(ApiKey({1, 2})), b);
}

TEST_F(DeleteWithAlertTest, RefusalsAndImpossibleDeletesChangeNothing) {
  listener.refuse = true;
  EXPECT_FALSE(DbActionsFacadeObjDeleteWithAlert(*a).execute());
  EXPECT_EQ(domain->child(1), a);
  listener.refuse = false;
  EXPECT_FALSE(DbActionsFacadeObjDeleteWithAlert(*db).execute()) << "a database is in no domain";
  ASSERT_TRUE(DbActionsFacadeObjDeleteWithAlert(*a).execute());
  EXPECT_FALSE(DbActionsFacadeObjDeleteWithAlert(*a).execute()) << "already deleted";
  EXPECT_EQ(tm.undoCount(), 1u);
}

TEST_F(DeleteWithAlertTest, AlertingWithoutDeletingRunsTheSpecificActOnly) {
  struct Specific : DbObjDeleteAlertingAction {
    int runs = 0;
    explicit Specific(DbObj& o) : DbObjDeleteAlertingAction(o, false) {}
    bool deleteAlertingActionSpecificAct() override { ++runs; return true; }
  } s(*a);
  ASSERT_TRUE(s.execute());
  EXPECT_EQ(s.runs, 1);
  EXPECT_EQ(domain->child(1), a);
  EXPECT_EQ(listener.heard, (std::vector<size_t>{1}));
}

}  // namespace
