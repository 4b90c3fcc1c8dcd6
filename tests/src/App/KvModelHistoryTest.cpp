// The seam between the front door's per-model history and the process's one
// transaction manager.
#include <kestrelmodel/App/KvModelHistory.h>

#include <gtest/gtest.h>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbObjSetGlobalUniqueId.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

namespace {

// Checks how KvModelHistory objects share the one KvExTransactionMgr: a history lists the steps
// made through it and can undo its own only while that step is the newest in the process. change()
// makes such a step on obj, and the tests compare labels and error codes with the manager's state.
// The manager outlives each test, so SetUp and TearDown both empty it.
class KvModelHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tm.clear();
    obj = static_cast<DbObj*>(DbNodeFactory::the().create(DbNode::kObjType));
    ASSERT_TRUE(db->addChild(obj));
  }
  void TearDown() override {
    // Recorded steps can refer to obj, so they go before its database closes.
    tm.clear();
    DbDatabaseMgr::the().closeDatabase(db);
  }
  // One undoable change, in the history's step named `label`.
  void change(KvModelHistory& h, const char* label) {
    h.begin(label);
    ApiGlobalUniqueId id;
    // Ids start with 1, 2, 3, so successive changes differ.
    id.bytes[0] = static_cast<uint8_t>(++serial);
    DbObjSetGlobalUniqueId set(*obj, id);
    ASSERT_TRUE(set.execute());
    h.commit();
  }
  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  DbDatabase* db = DbDatabaseMgr::the().createDatabase();
  DbObj* obj = nullptr;
  int serial = 0;
};

TEST_F(KvModelHistoryTest, StepsMadeOutsideBelongToNoModel) {
  KvModelHistory h;
  change(h, "mine");
  DbObjSetGlobalUniqueId outside(*obj, ApiGlobalUniqueId());
  ASSERT_TRUE(outside.execute());  // a step of its own, nobody's
  EXPECT_EQ(h.undoLabels(), (std::vector<std::string>{"mine"}));
  EXPECT_FALSE(h.canUndo());
  EXPECT_EQ(h.undo().error().code(), "KVMODEL_UNDO_ELSEWHERE");
  // Taking back the outside step makes "mine" the newest again, so the history may undo it.
  ASSERT_TRUE(tm.undo());
  ASSERT_TRUE(h.undo());
  EXPECT_EQ(h.redoLabels(), (std::vector<std::string>{"mine"}));
}

TEST_F(KvModelHistoryTest, NestedStepsRecordOnceAndEmptyOnesNotAtAll) {
  KvModelHistory h;
  h.begin("outer");
  // Both changes commit inside the open "outer" step, so they become one step and their own labels
  // are not listed.
  change(h, "inner");
  change(h, "inner too");
  h.commit();
  h.begin("empty");
  h.commit();
  EXPECT_EQ(h.undoLabels(), (std::vector<std::string>{"outer"}));
  EXPECT_EQ(tm.undoCount(), 1u);
}

TEST_F(KvModelHistoryTest, ADroppedHistoryLeavesTheSavedMarkerBehind) {
  KvModelHistory h;
  change(h, "one");
  h.markSaved();
  EXPECT_FALSE(h.isModified());
  tm.clear();  // as closing any database does today
  // An empty undo list does not count as the saved state.
  EXPECT_TRUE(h.undoLabels().empty());
  EXPECT_TRUE(h.isModified()) << "the saved state can no longer be reached by undo";
  EXPECT_EQ(h.undo().error().code(), "KVMODEL_NOTHING_TO_UNDO");
}

TEST_F(KvModelHistoryTest, AForgottenModelsStepsAreNobodys) {
  KvModelHistory first;
  {
    // This history ends with the scope, but its step stays on top and still blocks the first one's
    // undo.
    KvModelHistory second;
    change(first, "first");
    change(second, "second");
  }
  EXPECT_EQ(first.undo().error().code(), "KVMODEL_UNDO_ELSEWHERE");
  EXPECT_EQ(tm.undoCount(), 2u) << "forgetting drops no step of the process";
}

}  // namespace
