/*
 * Checks deletion with an alert: listeners hear how many nodes are about to go and may refuse, and
 * a deleted node lives on in the undo step until the history is dropped. The fixture puts two
 * counted objects into a fresh domain and registers a listener that records the alerts. The tests
 * then delete, undo and redo through the shared transaction manager, comparing node pointers, keys
 * and the count of living objects. The last test makes an undo fail half way and expects the step
 * to remain usable.
 */
#include <kestrelmodel/host/DbActions/DbObjDeleteAlertingAction.h>

#include <gtest/gtest.h>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

namespace {

// Counts node destructions, so that a deleted node held by undo history is
// seen to end exactly once.
struct CountedObj : DbObj {
  // Shared by all CountedObj, so SetUpAgain sets it to zero before making new ones.
  static inline int alive = 0;
  CountedObj() { ++alive; }
  ~CountedObj() override { --alive; }
};

// Notes the number of ids of each alert before answering, so a refused deletion is recorded too.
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
  void SetUp() override { SetUpAgain(); }
  // A fresh domain with two objects, the history empty.
  void SetUpAgain() {
    // The history goes first: nodes held by old undo steps must end before the counter is reset,
    // or their destructors would later pull it below the true count.
    tm.clear();
    // On a second round the listener is still registered from the first; removing it keeps it from
    // being added twice and hearing an alert double.
    DbDeleteAlertListener::removeListener(&listener);
    if (domain) db->deleteChild(domain);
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
    // The listener and the database are members, while the listener list and the history outlive
    // the fixture, so both must let go here.
    DbDeleteAlertListener::removeListener(&listener);
    tm.clear();
  }
  void checkFailedUndo(bool nested);
  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();
  DbDomain* domain = nullptr;
  CountedObj* a = nullptr;
  CountedObj* b = nullptr;
  Listener listener;
};

TEST_F(DeleteWithAlertTest, DeleteUndoRedoKeepsTheNodeAndItsKey) {
  // Taken while the node is still in the database, as the key is what the later lookups need.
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
  // One alert with three ids: the domain and its two objects.
  EXPECT_EQ(listener.heard, (std::vector<size_t>{3}));
  EXPECT_EQ(db->childCount(), 0u);
  ASSERT_TRUE(tm.undo());
  // The domain has component 1 and b is its second child, so finding b at 1, 2 shows that the
  // subtree came back with its keys.
  EXPECT_EQ(db->domainKeyToNode(ApiKey({1, 2})), b);
}

TEST_F(DeleteWithAlertTest, RefusalsAndImpossibleDeletesChangeNothing) {
  listener.refuse = true;
  EXPECT_FALSE(DbActionsFacadeObjDeleteWithAlert(*a).execute());
  EXPECT_EQ(domain->child(1), a);
  listener.refuse = false;
  EXPECT_FALSE(DbActionsFacadeObjDeleteWithAlert(*db).execute()) << "a database is in no domain";
  ASSERT_TRUE(DbActionsFacadeObjDeleteWithAlert(*a).execute());
  // The object can still be used here because the undo step of the first deletion keeps it alive.
  EXPECT_FALSE(DbActionsFacadeObjDeleteWithAlert(*a).execute()) << "already deleted";
  // Only the deletion that succeeded left a step; the refused and impossible ones left none.
  EXPECT_EQ(tm.undoCount(), 1u);
}

TEST_F(DeleteWithAlertTest, AlertingWithoutDeletingRunsTheSpecificActOnly) {
  struct Specific : DbObjDeleteAlertingAction {
    int runs = 0;
    // The false asks for the alert without the deletion, so the object stays in its domain
    // although the listener heard of it.
    explicit Specific(DbObj& o) : DbObjDeleteAlertingAction(o, false) {}
    bool deleteAlertingActionSpecificAct() override { ++runs; return true; }
  } s(*a);
  ASSERT_TRUE(s.execute());
  EXPECT_EQ(s.runs, 1);
  EXPECT_EQ(domain->child(1), a);
  EXPECT_EQ(listener.heard, (std::vector<size_t>{1}));
}

// Changes an object's type, undoably; observers hear of it as objModified.
class SetObjType : public KvExAction {
 public:
  SetObjType(DbObj& o, int t) : KvExAction(o), to_(t) {}
  bool act() override {
    object().setObjType(to_);
    return true;
  }
  RTAutoPtr<KvExAction> createUndoAction() override {
    // Reads the type at the moment of the call, so it has to be created before act() changes it.
    // For a change from 1 to 9 it holds 1.
    return RTAutoPtr<KvExAction>(new SetObjType(object(), object().objType()));
  }

 private:
  int to_;
};

// One step: b's type changes, then a is deleted.
struct ChangeThenDelete : KvExNestedAction {
  DbObj& other;
  ChangeThenDelete(DbObj& deleted, DbObj& changed) : KvExNestedAction(deleted), other(changed) {}
  bool act() override {
    // The order matters for the failing undo: steps are taken back last first, so the deleted
    // object returns before the type change is refused.
    return SetObjType(other, 9).execute() && DbActionsFacadeObjDeleteWithAlert(object()).execute();
  }
};

struct RefusingObserver : ApiBaseObserverAct {
  bool objModified(const ApiId&, ApiObjObserverData*) override { return false; }
};

// Regression: an undo that failed half way took back the deleted node's
// return by deleting it again, and the undo action recording that deletion,
// dropped at once, freed the node the kept step still pointed to.
TEST_F(DeleteWithAlertTest, AFailedUndoKeepsTheDeletedNodeForTheStepThatHoldsIt) {
  // Both ways yield a single undo step with two parts, but the parts are held together
  // differently, so each is tried.
  for (bool nested : {true, false}) {
    SCOPED_TRACE(nested ? "one nested action" : "two actions of a transaction");
    SetUpAgain();
    checkFailedUndo(nested);
  }
}

void DeleteWithAlertTest::checkFailedUndo(bool nested) {
  ApiId id = a->apiId();
  if (nested) {
    ASSERT_TRUE(ChangeThenDelete(*a, *b).execute());
  } else {
    tm.begin();
    ASSERT_TRUE(SetObjType(*b, 9).execute());
    ASSERT_TRUE(DbActionsFacadeObjDeleteWithAlert(*a).execute());
    ASSERT_TRUE(tm.commit());
  }
  ASSERT_EQ(tm.undoCount(), 1u);
  RefusingObserver refusing;  // refuses b's change back
  // Watches b only, and is removed right after the failed undo, so that the same step can succeed
  // later.
  KvExObserverMgr::the().addObserver(&refusing, b->apiId());
  EXPECT_FALSE(tm.undo());
  KvExObserverMgr::the().removeObserver(&refusing);
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, id), nullptr) << "the failed undo is taken back whole";
  EXPECT_EQ(b->objType(), 9);
  // The node is out of the database again but must still exist, since the kept step will put it
  // back.
  EXPECT_EQ(CountedObj::alive, 2);
  ASSERT_EQ(tm.undoCount(), 1u) << "the step stays to be undone";

  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, id), a);
  EXPECT_EQ(b->objType(), ApiObjType::kDefaultObjectType);
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, id), nullptr);
  tm.clear();
  EXPECT_EQ(CountedObj::alive, 1) << "the deleted node ends once, with the history";
}

}  // namespace
