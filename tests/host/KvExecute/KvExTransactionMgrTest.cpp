/*
 * Checks the process-wide transaction manager: calls queued inside a transaction run once and in
 * order at the outermost commit, abort and clear drop them, and an action whose undo is a null
 * action leaves no undo step. Since the tests share that one manager, the fixture clears it before
 * and after each of them.
 */
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

#include <gtest/gtest.h>

#include <vector>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>

namespace {

class TransactionMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { tm.clear(); }
  void TearDown() override {
    // A failed assertion can leave a test early with a transaction still open, which the next test
    // would inherit.
    if (tm.isOpen()) tm.abort();
    tm.clear();
  }
  KvExTransactionMgr& tm = KvExTransactionMgr::the();
};

TEST_F(TransactionMgrTest, CommitCallsRunOnceAtTheOutermostCommit) {
  std::vector<int> calls;
  tm.callAtCommit([&] { calls.push_back(0); });  // no transaction: dropped
  tm.begin();
  tm.callAtCommit([&] { calls.push_back(1); });
  tm.begin();
  tm.callAtCommit([&] { calls.push_back(2); });
  // This commit closes only the nested level, so both calls stay queued; the next one closes the
  // outer level and runs 1, then 2.
  ASSERT_TRUE(tm.commit());
  EXPECT_TRUE(calls.empty());
  ASSERT_TRUE(tm.commit());
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  tm.begin();
  ASSERT_TRUE(tm.commit());
  EXPECT_EQ(calls.size(), 2u) << "called once only";
}

TEST_F(TransactionMgrTest, AbortAndClearDropCommitCalls) {
  int calls = 0;
  tm.begin();
  tm.callAtCommit([&] { ++calls; });
  ASSERT_TRUE(tm.abort());
  tm.begin();
  tm.callAtCommit([&] { ++calls; });
  tm.clear();
  tm.commit();
  EXPECT_EQ(calls, 0);
}

// Runs a null action as its own undo.
struct UndoneByNothing : KvExAction {
  using KvExAction::KvExAction;
  bool act() override { return true; }
  RTAutoPtr<KvExAction> createUndoAction() override { return RTAutoPtr<KvExAction>(new KvExNullAction(object())); }
};

TEST_F(TransactionMgrTest, ANullUndoLeavesNoStep) {
  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();
  ASSERT_TRUE(UndoneByNothing(*db).execute());
  EXPECT_EQ(tm.undoCount(), 0u);
  tm.begin();
  ASSERT_TRUE(UndoneByNothing(*db).execute());
  ASSERT_TRUE(tm.commit());
  EXPECT_EQ(tm.undoCount(), 0u) << "a transaction of null undos is empty";
}

}  // namespace
