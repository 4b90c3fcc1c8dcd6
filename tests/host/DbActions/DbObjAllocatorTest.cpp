/*
 * Tests how objects are made in a domain: the allocator settles type and key, the creator does its
 * own work on the new object and carries the wanted behaviour tag, and the transaction manager
 * records the creation for undo and redo. Counting live instances shows whether a node is still
 * held, by its domain or by the history, or has ended. Further cases cover refusals, observers,
 * and creations in a row that share one record.
 */
#include <kestrelmodel/host/DbActions/DbObjAllocator.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbObjDeleteAlertingAction.h>
#include <kestrelmodel/host/DbActions/DbObjSetGlobalUniqueId.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

namespace {

// Counts live instances, so that every node made is seen to end exactly once.
struct CountedObj : DbObj {
  // Shared by all instances and set back to 0 in SetUp, so nodes of an earlier test must have
  // ended by then, or their destructors would pull the count below the truth.
  static inline int alive = 0;
  CountedObj() { ++alive; }
  ~CountedObj() override { --alive; }
};
constexpr DbNode::Type kCountedType = 60;

struct CountedAllocator : DbObjAllocator {
  using DbObjAllocator::DbObjAllocator;
  // Can be changed so that a test can ask for a type without a registration.
  DbNode::Type type = kCountedType;
  DbNode::Type objType() const override { return type; }
};

// Runs `work` on the new object as its specific step.
struct Creator : DbObjCreator {
  using DbObjCreator::DbObjCreator;
  std::function<bool(DbObj&)> work;
  // Calling an empty std::function throws, so a creator without work has to be told apart here; it
  // counts as a success.
  bool specificAct() override { return work ? work(object()) : true; }
};

ApiGlobalUniqueId guid(uint8_t b) {
  ApiGlobalUniqueId g;
  g.bytes[0] = b;
  return g;
}

struct IdsHeard : ApiBaseObserverAct {
  std::vector<ApiId> ids;
  bool objModified(const ApiId& id, ApiObjObserverData*) override { ids.push_back(id); return true; }
};

class DbObjAllocatorTest : public ::testing::Test {
 protected:
  // Constructing this local object is what registers CountedObj under its type number; the tests
  // rely on the registration outlasting it.
  static void SetUpTestSuite() { RTObjAllocator<DbNode, CountedObj> registers(kCountedType); }
  void SetUp() override {
    apiErr.setSilent(true);
    apiErr.clear();
    tm.clear();
    CountedObj::alive = 0;
    domain = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
    ASSERT_TRUE(db->addChild(domain));
    other = new DbObj;
    ASSERT_TRUE(db->addChild(other));
  }
  void TearDown() override {
    // A failed ASSERT can leave a test before its commit, and an open transaction must not reach
    // the next test through the process-wide manager.
    if (tm.isOpen()) tm.abort();
    // The history can hold nodes that are out of the tree. It lets go of them here, while the
    // database and its manager, members that end after TearDown, still exist.
    tm.clear();
    apiErr.clear();
  }
  DbObj* create(ApiObjBehaviorTag tag = kBehaviorPersistent, std::function<bool(DbObj&)> work = {}) {
    Creator c(tag);
    c.work = std::move(work);
    // Creator and allocator are both gone when this returns, so the tag that a later commit
    // applies has to be kept elsewhere.
    return CountedAllocator(*domain).create(c);
  }
  ApiObjBehaviorTag tagOf(const DbNode* n) const { return n->getBehavior()->tag(); }

  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();
  DbDomain* domain = nullptr;
  DbObj* other = nullptr;  // an object creators change on the way
};

TEST_F(DbObjAllocatorTest, TagTwoInsideATransactionTheCreatorsTagAtCommit) {
  // With no transaction open, the creation is a step of its own and the tag is final at once.
  DbObj* outside = create(kBehaviorTransient);
  ASSERT_NE(outside, nullptr);
  EXPECT_EQ(tagOf(outside), kBehaviorTransient);

  tm.begin();
  DbObj* t = create(kBehaviorTransient);
  DbObj* p = create(kBehaviorPersistent);
  ASSERT_TRUE(t && p);
  EXPECT_EQ(tagOf(t), kBehaviorNewInTransaction);
  EXPECT_EQ(tagOf(p), kBehaviorNewInTransaction);
  // The inner begin and commit take the nesting from 1 to 2 and back to 1, so the outer
  // transaction is still open and the tags stay provisional.
  tm.begin();
  tm.commit();
  EXPECT_EQ(tagOf(t), kBehaviorNewInTransaction) << "only the outermost commit counts";
  ASSERT_TRUE(tm.commit());
  EXPECT_EQ(tagOf(t), kBehaviorTransient);
  EXPECT_EQ(tagOf(p), kBehaviorPersistent);
  EXPECT_FALSE(t->mayBeWritten());

  // Undo and redo of the committed step keep the final tags.
  ASSERT_TRUE(tm.undo());
  // The domain had 3 children. The two made in the transaction go, while `outside` belongs to an
  // earlier step and stays.
  EXPECT_EQ(domain->childCount(), 1u);
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(tagOf(t), kBehaviorTransient);
}

// Creations in a row share one record, whatever tags they ask for: at the
// commit each node takes its own creator's tag, in runs of one tag and the
// other alike.
TEST_F(DbObjAllocatorTest, EachNodeOfASharedRecordTakesItsOwnTagAtCommit) {
  // The third case changes tags in runs of 1, 2, 2 and 1 nodes. In the last one two creators ask
  // for the provisional tag itself, and their nodes must still have it after the commit.
  const std::vector<std::vector<ApiObjBehaviorTag>> cases = {
      {kBehaviorTransient},
      {kBehaviorPersistent, kBehaviorPersistent, kBehaviorTransient},
      {kBehaviorTransient, kBehaviorPersistent, kBehaviorPersistent, kBehaviorTransient, kBehaviorTransient,
       kBehaviorPersistent},
      {kBehaviorTransient, kBehaviorNewInTransaction, kBehaviorNewInTransaction, kBehaviorTransient},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    // Drops the step of the case before, so that exactly one step is listed below.
    tm.clear();
    tm.begin();
    std::vector<DbObj*> made;
    for (ApiObjBehaviorTag tag : cases[c]) made.push_back(create(tag));
    ASSERT_TRUE(tm.commit());
    std::vector<KvExStepInfo> steps = tm.steps(*db);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].actions, 1u) << "one record for the run";
    for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(tagOf(made[i]), cases[c][i]) << "node " << i;
    // Undo and redo move the same objects out and back in, so the pointers in `made` stay good and
    // show the tags of the redone nodes.
    ASSERT_TRUE(tm.undo());
    ASSERT_TRUE(tm.redo());
    for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(tagOf(made[i]), cases[c][i]) << "redone node " << i;
  }
}

TEST_F(DbObjAllocatorTest, AbortEndsWhatTheTransactionMade) {
  tm.begin();
  ASSERT_NE(create(), nullptr);
  // Unlike an undo, an abort keeps nothing for a redo, so the node ends at once, without the
  // history being cleared.
  ASSERT_TRUE(tm.abort());
  EXPECT_EQ(domain->childCount(), 0u);
  EXPECT_EQ(CountedObj::alive, 0);
}

// A nested action that creates an object and then fails: the creation is
// taken back with it.
struct CreateThenFail : KvExNestedAction {
  CreateThenFail(DbDomain& d) : KvExNestedAction(d), domain(d) {}
  DbDomain& domain;
  bool act() override {
    Creator c;
    // The creation runs first; `&& false` then turns even its success into a failure of the
    // action.
    return CountedAllocator(domain).create(c) != nullptr && false;
  }
};

TEST_F(DbObjAllocatorTest, NodesGoneBeforeTheCommitAreLeftAlone) {
  tm.begin();
  DbObj* deleted = create(kBehaviorTransient);
  DbObj* kept = create(kBehaviorTransient);
  ASSERT_TRUE(deleted && kept);
  ASSERT_TRUE(DbActionsFacadeObjDeleteWithAlert(*deleted).execute());
  // Of three nodes made, this one ends as its action is taken back. `deleted` is held by its undo
  // and `kept` is in the domain, which leaves 2.
  EXPECT_FALSE(CreateThenFail(*domain).execute());
  EXPECT_EQ(CountedObj::alive, 2) << "the taken-back node has ended; the deleted one is held";
  ASSERT_TRUE(tm.commit());  // must not touch the ended node
  EXPECT_EQ(tagOf(kept), kBehaviorTransient);
  EXPECT_EQ(tagOf(deleted), kBehaviorNewInTransaction) << "not in its database at the commit";
  tm.clear();
  EXPECT_EQ(CountedObj::alive, 1);
}

TEST_F(DbObjAllocatorTest, UndoingTheCreationUndoesTheCreatorsWorkThenDeletes) {
  // The work changes two nodes, the new one and `other`. The undo has to clear the id of `other`,
  // which stays in the database, and the redo has to bring back both ids.
  DbObj* made = create(kBehaviorPersistent, [&](DbObj& o) {
    DbObjSetGlobalUniqueId(o, guid(1)).execute();
    return DbObjSetGlobalUniqueId(*other, guid(2)).execute();
  });
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(other->globalUniqueId(), guid(2));
  ASSERT_EQ(tm.undoCount(), 1u) << "the creator's work is part of the creation step";
  ApiId id = made->apiId();
  ASSERT_TRUE(tm.undo());
  EXPECT_TRUE(other->globalUniqueId().isNull());
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, id), nullptr);
  EXPECT_EQ(CountedObj::alive, 1) << "held by the redo step";
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, id), made);
  EXPECT_EQ(made->globalUniqueId(), guid(1));
  EXPECT_EQ(other->globalUniqueId(), guid(2));
  ASSERT_TRUE(tm.undo());
  tm.clear();
  EXPECT_EQ(CountedObj::alive, 0) << "dropping the history ends the node";
}

TEST_F(DbObjAllocatorTest, AFailingCreatorLeavesNothingBehind) {
  // The transaction stays open across the failure, which shows that the creator's work is taken
  // back at once and not by an abort. The commit then finds nothing to record, so there is no undo
  // step.
  tm.begin();
  EXPECT_EQ(create(kBehaviorPersistent,
                   [&](DbObj&) { return DbObjSetGlobalUniqueId(*other, guid(5)).execute() && false; }),
            nullptr);
  EXPECT_TRUE(other->globalUniqueId().isNull()) << "what the creator did is undone";
  EXPECT_EQ(domain->childCount(), 0u);
  EXPECT_EQ(CountedObj::alive, 0);
  ASSERT_TRUE(tm.commit());
  EXPECT_EQ(tm.undoCount(), 0u);
}

TEST_F(DbObjAllocatorTest, RefusalsAreReported) {
  // Each row breaks one rule: key 1 is in use, type 999 has no registration, tag 9 is unknown. The
  // key of 0 in the last two keeps the taken key out of play.
  struct Row {
    const char* name;
    DbNode::Type type;
    ApiProtoKey key;
    ApiObjBehaviorTag tag;
    const char* code;
  } rows[] = {
      {"key_taken", kCountedType, 1, kBehaviorPersistent, "DBACTIONS_ALLOCATOR_KEY_TAKEN"},
      {"no_allocator_for_type", 999, 0, kBehaviorPersistent, "DBACTIONS_ALLOCATOR_TYPE_NOT_REGISTERED"},
      {"unknown_tag", kCountedType, 0, 9, "DBACTIONS_ALLOCATOR_UNKNOWN_BEHAVIOR"},
  };
  ASSERT_NE(create(), nullptr);  // takes key 1
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    apiErr.clear();
    Creator c(r.tag);
    CountedAllocator a(*domain, r.key);
    a.type = r.type;
    EXPECT_EQ(a.create(c), nullptr);
    ASSERT_EQ(apiErr.reports().size(), 1u);
    EXPECT_EQ(apiErr.reports()[0].code, r.code);
    EXPECT_EQ(domain->childCount(), 1u);
    // This is still the node that took key 1: a refusal leaves no half-made object behind.
    EXPECT_EQ(CountedObj::alive, 1);
  }
  apiErr.clear();
  Creator c;
  // The cast makes the null a DbDomain pointer, so the constructor that takes a pointer is the one
  // chosen.
  EXPECT_EQ(CountedAllocator(static_cast<DbDomain*>(nullptr)).create(c), nullptr);
  ASSERT_EQ(apiErr.reports().size(), 1u);
  EXPECT_EQ(apiErr.reports()[0].code, "DBACTIONS_ALLOCATOR_WITHOUT_DOMAIN");
}

// A domain that handed out its last component refuses a new object with a
// report of its own, not one of a key in use.
TEST_F(DbObjAllocatorTest, ADomainWithoutFreeComponentsRefusesTheNewObject) {
  // 4294967295 is the largest 32-bit value, so no component can follow it. The refusal goes by
  // this highest component, not by the number of children, which is 1.
  ASSERT_TRUE(domain->addChild(new DbObj, 4294967295u));
  Creator c;
  EXPECT_EQ(CountedAllocator(*domain).create(c), nullptr);
  ASSERT_EQ(apiErr.reports().size(), 1u);
  EXPECT_EQ(apiErr.reports()[0].code, "DBACTIONS_ALLOCATOR_KEYS_EXHAUSTED");
  EXPECT_EQ(domain->childCount(), 1u);
  // The child added above is a plain DbObj and is not counted; 0 means that no CountedObj was left
  // over.
  EXPECT_EQ(CountedObj::alive, 0);
}

TEST_F(DbObjAllocatorTest, ObserversHearOfTheCreationThroughTheCreator) {
  IdsHeard ofDomain, ofAll, ofOther;
  KvExObserverMgr::the().addObserver(&ofDomain, domain->apiId());
  KvExObserverMgr::the().addObserverForAll(&ofAll);
  KvExObserverMgr::the().addObserver(&ofOther, other->apiId());
  Creator c;
  // Does not go through the fixture's `create`, whose creator ends with the call; this one is
  // needed again to tell the observers.
  DbObj* made = CountedAllocator(*domain).create(c);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(ofDomain.ids.empty() && ofAll.ids.empty()) << "the creation's runs are told to no one";
  EXPECT_TRUE(c.delegateCreationObservers());
  // The observer of the domain hears the id of the new node, not the id it registered for.
  EXPECT_EQ(ofDomain.ids, std::vector<ApiId>{made->apiId()});
  EXPECT_EQ(ofAll.ids, std::vector<ApiId>{made->apiId()});
  EXPECT_TRUE(ofOther.ids.empty());
  EXPECT_FALSE(Creator().delegateCopyObservers()) << "a creator on no object";
  // The observers are locals, so the process-wide manager has to let go of them before they end.
  for (auto* o : {&ofDomain, &ofAll, &ofOther}) KvExObserverMgr::the().removeObserver(o);
}

// Hears every deletion alert.
struct AlertsHeard : DbDeleteAlertListener {
  std::vector<size_t> sizes;  // ids per alert
  bool deleteAlert(const RWClassicTValSlist<ApiId>& ids, bool) override {
    sizes.push_back(ids.entries());
    return true;
  }
};

TEST_F(DbObjAllocatorTest, CreationsInARowShareOneRecordUndoneAndRedoneWhole) {
  tm.begin();
  std::vector<DbObj*> made;
  for (uint8_t i = 1; i <= 3; ++i)
    made.push_back(create(kBehaviorTransient, [i](DbObj& o) { return DbObjSetGlobalUniqueId(o, guid(i)).execute(); }));
  ASSERT_TRUE(tm.commit());
  std::vector<KvExStepInfo> steps = tm.steps(*db);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].actions, 1u) << "one record, no undo of the ids set on the new nodes";
  EXPECT_EQ(steps[0].label, "create 3 objects in " + domain->apiId().key().toString());

  AlertsHeard alerts;
  IdsHeard heard;
  DbDeleteAlertListener::addListener(&alerts);
  // Set on the second of three nodes: it must hear of that node alone, once for the undo and once
  // for the redo, which makes the 2 ids counted further down.
  KvExObserverMgr::the().addObserver(&heard, made[1]->apiId());
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(domain->childCount(), 0u);
  EXPECT_EQ(CountedObj::alive, 3) << "held by the redo step";
  EXPECT_EQ(alerts.sizes, std::vector<size_t>{3}) << "one alert with every id";
  EXPECT_EQ(heard.ids, std::vector<ApiId>{made[1]->apiId()}) << "the node's observers hear of it";
  ASSERT_TRUE(tm.redo());
  ASSERT_EQ(domain->childCount(), 3u);
  // Counts from 0, while the loop that gave out the ids counted from 1, so node i has guid(i + 1).
  for (uint8_t i = 0; i < 3; ++i) {
    EXPECT_EQ(domain->child(made[i]->protoKey()), made[i]);
    EXPECT_EQ(made[i]->globalUniqueId(), guid(i + 1)) << "back with its data";
    EXPECT_EQ(tagOf(made[i]), kBehaviorTransient);
  }
  EXPECT_EQ(heard.ids.size(), 2u);
  DbDeleteAlertListener::removeListener(&alerts);
  KvExObserverMgr::the().removeObserver(&heard);
  // Takes the nodes out of the domain once more, so that only the history holds them and clearing
  // it ends all three. Left in the domain, they would still be alive.
  ASSERT_TRUE(tm.undo());
  tm.clear();
  EXPECT_EQ(CountedObj::alive, 0);
}

TEST_F(DbObjAllocatorTest, ChangesToANodeMadeInTheSameStepKeepNoUndo) {
  tm.begin();
  DbObj* made = create();
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(DbObjSetGlobalUniqueId(*made, guid(7)).execute());
  ASSERT_TRUE(DbObjSetGlobalUniqueId(*other, guid(8)).execute());
  ASSERT_TRUE(tm.commit());
  // Three actions ran but two records remain: undoing the creation removes the new node whole, so
  // the id set on it needs no undo of its own.
  EXPECT_EQ(tm.steps(*db).at(0).actions, 2u) << "the creation and the change to the other node";
  tm.begin();
  ASSERT_TRUE(DbObjSetGlobalUniqueId(*made, guid(9)).execute());
  ASSERT_TRUE(tm.commit());
  EXPECT_EQ(tm.undoCount(*db), 2u) << "made in an earlier step: the change keeps its undo";
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(made->globalUniqueId(), guid(7));
  // Undoes the first step, which covers both the creation and the id set on `other`.
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(domain->childCount(), 0u);
  EXPECT_TRUE(other->globalUniqueId().isNull());
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(domain->child(made->protoKey()), made);
  // The node returns with 7, the id it had when its creation was undone. The 9 belongs to the
  // second step, which has not been redone.
  EXPECT_EQ(made->globalUniqueId(), guid(7));
  EXPECT_EQ(other->globalUniqueId(), guid(8));
}

}  // namespace
