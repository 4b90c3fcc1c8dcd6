// The undo history of each database: steps per database, steps shared by
// several, the saved marker, labels and listing, several steps at once, the
// bounds and recording off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/KvExecute/KvExAction.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

namespace {

// Sets an object's type; its undo sets the old type back.
class SetType : public KvExAction {
 public:
  SetType(DbObj& o, int t) : KvExAction(o), to_(t) {}
  bool act() override {
    object().setObjType(to_);
    return true;
  }
  // The old type is read when this is called, so the undo is right only if it is made before act()
  // overwrites the type. For an object at 10 being set to 11 it returns a SetType back to 10.
  RTAutoPtr<KvExAction> createUndoAction() override {
    return RTAutoPtr<KvExAction>(new SetType(object(), object().objType()));
  }

 private:
  int to_;
};

// Two databases under one manager, each holding one object, so a test picks the history a step
// goes to by the object it changes: a for dbA, b for dbB. New objects start at type 1, which is
// what the tests expect once everything is undone.
class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The transaction manager and apiErr outlive a single test, so both are emptied before
    // anything is counted.
    tm.clear();
    apiErr.setSilent(true);
    apiErr.clear();
    a = new DbObj;
    b = new DbObj;
    ASSERT_TRUE(dbA->addChild(a));
    ASSERT_TRUE(dbB->addChild(b));
  }
  void TearDown() override {
    // A failed ASSERT can leave a test with its transaction still open. It is aborted first, and
    // the history is then emptied before the fixture's members, the database manager among them,
    // are destroyed.
    if (tm.isOpen()) tm.abort();
    tm.clear();
    apiErr.clear();
  }
  // An ASSERT returns only from the function it stands in, so a failure here is reported but the
  // calling test carries on.
  static void set(DbObj& o, int t) { ASSERT_TRUE(SetType(o, t).execute()); }

  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  // Members are initialised in declaration order, so mgr has to stay above the two databases it
  // creates.
  DbDatabaseMgr mgr;
  DbDatabase* dbA = mgr.createDatabase();
  DbDatabase* dbB = mgr.createDatabase();
  DbObj* a = nullptr;  // in dbA
  DbObj* b = nullptr;  // in dbB
};

TEST_F(HistoryTest, EachDatabaseHasItsOwnSteps) {
  set(*a, 10);
  set(*b, 20);
  set(*a, 11);
  EXPECT_EQ(tm.undoCount(*dbA), 2u);
  EXPECT_EQ(tm.undoCount(*dbB), 1u);
  ASSERT_TRUE(tm.undo(*dbB));
  EXPECT_EQ(b->objType(), 1);
  EXPECT_EQ(a->objType(), 11) << "the other database is untouched";
  EXPECT_FALSE(tm.undo(*dbB)) << "nothing left there";
  EXPECT_EQ(tm.redoCount(*dbB), 1u);
  set(*a, 12);
  EXPECT_EQ(tm.redoCount(*dbB), 1u) << "a step elsewhere leaves this redo alone";
}

TEST_F(HistoryTest, ClosingOneDatabaseKeepsTheOthersHistory) {
  set(*a, 10);
  set(*b, 20);
  ASSERT_TRUE(mgr.closeDatabase(dbB));
  EXPECT_EQ(tm.undoCount(*dbA), 1u);
  ASSERT_TRUE(tm.undo(*dbA));
  EXPECT_EQ(a->objType(), 1);
  // The form without a database finds dbA here, as the step just undone there is the one to redo.
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(a->objType(), 10);
}

TEST_F(HistoryTest, FormsWithoutADatabaseFollowTheLatestStep) {
  set(*a, 10);
  set(*b, 20);
  EXPECT_EQ(tm.undoCount(), 1u) << "the counts of where undo() acts: dbB";
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(b->objType(), 1);
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(a->objType(), 1);
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(a->objType(), 10) << "the step undone last comes back first";
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(b->objType(), 20);
  EXPECT_FALSE(tm.redo());
}

TEST_F(HistoryTest, AStepOfTwoDatabasesIsUndoneWholeFromEither) {
  tm.begin("both");
  set(*a, 10);
  set(*b, 20);
  ASSERT_TRUE(tm.commit());
  ASSERT_EQ(tm.undoCount(*dbA), 1u);
  ASSERT_EQ(tm.undoCount(*dbB), 1u);
  // Asked through dbB alone, yet a goes back as well; the redo below is asked through dbA and
  // restores both.
  ASSERT_TRUE(tm.undo(*dbB));
  EXPECT_EQ(a->objType(), 1);
  EXPECT_EQ(b->objType(), 1);
  EXPECT_EQ(tm.redoCount(*dbA), 1u);
  ASSERT_TRUE(tm.redo(*dbA));
  EXPECT_EQ(a->objType(), 10);
  EXPECT_EQ(b->objType(), 20);
  ASSERT_TRUE(tm.steps(*dbA).at(0).shared);
}

TEST_F(HistoryTest, ASharedStepThatIsNotLatestEverywhereIsRefused) {
  tm.begin("both");
  set(*a, 10);
  set(*b, 20);
  ASSERT_TRUE(tm.commit());
  set(*a, 11);
  // This takes a from 11 to 10 and leaves a redo. The next change cuts that redo off and puts a
  // new step above the shared one in dbA, while in dbB the shared step is still the latest.
  ASSERT_TRUE(tm.undo(*dbA));  // the later step of dbA alone
  set(*a, 12);                 // again a later step in dbA
  // Emptied so that the single report checked below can only come from the refused undo.
  apiErr.clear();
  EXPECT_FALSE(tm.undo(*dbB));
  ASSERT_EQ(apiErr.reports().size(), 1u);
  EXPECT_EQ(apiErr.reports()[0].code, "KVEX_STEP_NOT_LATEST");
  EXPECT_EQ(a->objType(), 12) << "nothing changed";
  EXPECT_EQ(b->objType(), 20);
  EXPECT_EQ(tm.undoCount(*dbB), 1u);
  ASSERT_TRUE(tm.undo(*dbA));
  ASSERT_TRUE(tm.undo(*dbB)) << "latest in both now";
  EXPECT_EQ(a->objType(), 1);
  EXPECT_EQ(b->objType(), 1);
}

TEST_F(HistoryTest, ClosingADatabaseDropsItsSharedStepsFromTheOthers) {
  set(*a, 10);  // before the shared step: cannot be undone without it
  tm.begin("both");
  set(*a, 11);
  set(*b, 20);
  ASSERT_TRUE(tm.commit());
  set(*a, 12);  // after it: stays
  ASSERT_TRUE(mgr.closeDatabase(dbB));
  // Of the three steps in dbA only the last, 11 to 12, is left. Undoing the first would set a to 1
  // straight from 11, skipping the change of the shared step that is gone.
  EXPECT_EQ(tm.undoCount(*dbA), 1u);
  ASSERT_TRUE(tm.undo(*dbA));
  EXPECT_EQ(a->objType(), 11);
  EXPECT_FALSE(tm.undo(*dbA));
  EXPECT_EQ(tm.redoCount(*dbA), 1u);
}

// The saved marker through a sequence of moves: after each, whether the
// database is as its file.
TEST_F(HistoryTest, SavedMarker) {
  enum Op { Change, Undo, Redo, Save };
  struct Case {
    const char* what;
    std::vector<Op> ops;
    std::vector<bool> saved;  // after each op
  } cases[] = {
      {"undo back to what was saved", {Change, Undo, Redo}, {false, true, false}},
      {"saved after a step", {Change, Save, Undo, Redo}, {false, true, false, true}},
      {"a step after undoing past the save cuts the marker off",
       {Change, Save, Undo, Change, Undo, Redo},
       {false, true, false, false, false, false}},
      {"a step made where the save was keeps the marker behind it", {Change, Save, Change, Undo, Change, Undo},
       {false, true, false, true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tm.clear();
    // Each case starts with an empty history marked as saved. The object's type carries over from
    // the case before, so only the marker is checked, not the type.
    tm.markSaved(*dbA);
    ASSERT_TRUE(tm.isSaved(*dbA));
    int t = 10;
    // In the third case the save is made after the first change. Undo leaves it, and the next
    // change cuts off the redo leading back to it, so neither the later undo nor the redo reaches
    // a saved state.
    for (size_t i = 0; i < c.ops.size(); ++i) {
      switch (c.ops[i]) {
        case Change: set(*a, ++t); break;
        case Undo: ASSERT_TRUE(tm.undo(*dbA)); break;
        case Redo: ASSERT_TRUE(tm.redo(*dbA)); break;
        case Save: tm.markSaved(*dbA); break;
      }
      EXPECT_EQ(tm.isSaved(*dbA), c.saved[i]) << "after op " << i;
    }
  }
  EXPECT_FALSE(tm.isSaved(*dbB)) << "never read nor saved";
}

TEST_F(HistoryTest, LabelsListingAndSeveralStepsAtOnce) {
  tm.begin("first");
  set(*a, 10);
  set(*a, 11);
  ASSERT_TRUE(tm.commit());
  set(*a, 12);  // no label: the first action's, else one naming the object
  set(*a, 13);
  // The list runs from oldest to latest and keeps undone steps, told apart by done. After two
  // undos below, steps[2] is still there with done false.
  std::vector<KvExStepInfo> steps = tm.steps(*dbA);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].label, "first");
  EXPECT_EQ(steps[0].actions, 2u);
  EXPECT_EQ(steps[1].label, "change " + a->apiId().key().toString());
  size_t total = 0;
  for (const auto& s : steps) {
    EXPECT_GT(s.bytes, 0u);
    EXPECT_TRUE(s.done);
    total += s.bytes;
  }
  EXPECT_EQ(tm.keptBytes(*dbA), total);

  // The result is the number of steps really undone: 13 to 12 to 11 gives 2, and asking for 5 with
  // one step left gives 1.
  EXPECT_EQ(tm.undoSteps(*dbA, 2), 2u);
  EXPECT_EQ(a->objType(), 11);
  steps = tm.steps(*dbA);
  EXPECT_FALSE(steps[2].done);
  EXPECT_EQ(steps[1].label, "change " + a->apiId().key().toString()) << "kept when undone";
  EXPECT_EQ(tm.undoSteps(*dbA, 5), 1u) << "only one was left";
  EXPECT_EQ(a->objType(), 1);
  EXPECT_EQ(tm.redoLabel(*dbA), "first");
  EXPECT_EQ(tm.redoSteps(*dbA, 3), 3u);
  EXPECT_EQ(a->objType(), 13);
}

TEST_F(HistoryTest, BoundsDropTheOldestSteps) {
  tm.markSaved(*dbA);
  // With room for two, the third change drops the step from 1 to 10. Undo then stops at 10, and
  // the state marked as saved, at type 1, can no longer be reached.
  tm.setMaxSteps(*dbA, 2);
  for (int t : {10, 11, 12}) set(*a, t);
  EXPECT_EQ(tm.undoCount(*dbA), 2u);
  EXPECT_EQ(tm.undoSteps(*dbA, 5), 2u);
  EXPECT_EQ(a->objType(), 10) << "the first step went";
  EXPECT_FALSE(tm.isSaved(*dbA)) << "the saved state went with it";
  tm.redoSteps(*dbA, 2);

  tm.clear(*dbA);
  // Zero lifts the bound on steps, so that only the bytes limit what follows.
  tm.setMaxSteps(*dbA, 0);
  set(*a, 13);
  size_t one = tm.keptBytes(*dbA);
  // The size of a step is measured, not assumed. If one took 100 bytes the bound would be 350:
  // three steps fit in 300, and the fourth, needing 400, pushes out the oldest.
  tm.setMaxBytes(*dbA, one * 3 + one / 2);  // room for three such steps
  for (int t : {14, 15, 16}) set(*a, t);
  EXPECT_EQ(tm.undoCount(*dbA), 3u);
  EXPECT_LE(tm.keptBytes(*dbA), tm.maxBytes(*dbA));
  tm.setMaxBytes(*dbA, 0);  // no bound
  for (int t = 20; t < 40; ++t) set(*a, t);
  // The three steps kept under the byte bound plus the twenty made since.
  EXPECT_EQ(tm.undoCount(*dbA), 23u);
  EXPECT_EQ(tm.maxBytes(*dbB), size_t{256} << 20) << "the default";
}

TEST_F(HistoryTest, RecordingOffKeepsNothing) {
  set(*a, 10);
  set(*b, 20);
  tm.markSaved(*dbA);
  tm.setRecording(*dbA, false);
  EXPECT_EQ(tm.undoCount(*dbA), 0u) << "the history went";
  EXPECT_TRUE(tm.isSaved(*dbA)) << "turning it off changes nothing";
  set(*a, 11);
  EXPECT_EQ(tm.undoCount(*dbA), 0u);
  EXPECT_FALSE(tm.isSaved(*dbA));
  EXPECT_EQ(tm.undoCount(*dbB), 1u);
  tm.begin("both");
  set(*a, 12);
  set(*b, 21);
  ASSERT_TRUE(tm.commit());
  // The earlier step of b, from 1 to 20, goes too: with the change to 21 unrecorded, undoing it
  // would jump over that change.
  EXPECT_EQ(tm.undoCount(*dbB), 0u) << "a step that cannot be kept whole is kept nowhere";
  tm.setRecording(*dbA, true);
  set(*a, 13);
  EXPECT_EQ(tm.undoCount(*dbA), 1u);
}

TEST_F(HistoryTest, RefusedWhileBusyAndEmptyAnswers) {
  DbDatabase* fresh = mgr.createDatabase();
  EXPECT_FALSE(tm.undo(*fresh));
  EXPECT_FALSE(tm.redo(*fresh));
  EXPECT_TRUE(tm.steps(*fresh).empty());
  EXPECT_EQ(tm.keptBytes(*fresh), 0u);
  EXPECT_EQ(tm.undoLabel(*fresh), "");
  tm.clear(*fresh);  // nothing to drop
  set(*a, 10);
  tm.begin();
  EXPECT_FALSE(tm.canUndo(*dbA));
  EXPECT_FALSE(tm.undo(*dbA)) << "refused while a transaction is open";
  ASSERT_TRUE(tm.commit());
  EXPECT_TRUE(tm.undo(*dbA));
}

// An observer that changes another object each time it is told.
struct Follower : ApiBaseObserverAct {
  DbObj* other = nullptr;
  // Raised before use, so the first change sets 101 and each later one has its own number, which
  // shows how often the observer was told.
  int next = 100;
  bool objModified(const ApiId&, ApiObjObserverData*) override {
    SetType(*other, ++next).execute();  // refused by no one: the framework leaves that to actions
    return true;
  }
};

TEST_F(HistoryTest, AnObserversChangeIsAStepOfItsOwnOrJoinsTheStepBeingReplayed) {
  Follower f;
  f.other = b;
  KvExObserverMgr::the().addObserver(&f, a->apiId());
  set(*a, 10);
  EXPECT_EQ(b->objType(), 101);
  EXPECT_EQ(tm.undoCount(*dbA), 1u);
  EXPECT_EQ(tm.undoCount(*dbB), 1u) << "the observer's change is a step of its own";
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(a->objType(), 1) << "the change heard of is the latest step";
  EXPECT_EQ(b->objType(), 102) << "told of the undo, the observer changed b again";
  EXPECT_EQ(tm.steps(*dbA).at(0).actions, 2u) << "that change joined the redo step";
  // Removed so that the redo is not followed by another change, which would set b to 103 and hide
  // what the redo itself restores.
  KvExObserverMgr::the().removeObserver(&f);
  ASSERT_TRUE(tm.redo(*dbA));
  EXPECT_EQ(a->objType(), 10);
  EXPECT_EQ(b->objType(), 101) << "undone with the step it joined";
  // This undoes the step the observer made when a was first set to 10, taking b from 101 back to
  // 1.
  ASSERT_TRUE(tm.undo(*dbB));
  EXPECT_EQ(b->objType(), 1);
}

}  // namespace
