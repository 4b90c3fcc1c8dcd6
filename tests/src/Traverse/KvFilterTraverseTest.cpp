/*
 * Checks filtered walks over a small model tree: which nodes are acted on, in what order, and
 * which identifiers the type-filter walk collects. Small subclasses override action, actOnNode or
 * createIterator to record or steer a walk, and the tests compare what execute left behind with
 * lists of key strings. The fixture builds the same seven nodes for each of its tests, while the
 * deep-chain test builds a database of its own. The type catalogue, observer manager and
 * transaction manager are shared through the(), so a test that touches them has to mind what other
 * tests left there or will find there.
 */
#include <kestrelmodel/Traverse/KvApiTypeFilterTraverse.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Model/KvObj.h>

namespace {

// Writes down the keys `action` ran on.
class KeyRecorder : public KvFilterTraverse {
 public:
  using KvFilterTraverse::KvFilterTraverse;
  std::vector<std::string> seen;
  bool action(DbNode& node) override {
    seen.push_back(node.key().toString());
    return false;  // not looked at: the walk goes on
  }
};

// Counts every node the walk hands out, whatever the node filter says.
class Counting : public KeyRecorder {
 public:
  using KeyRecorder::KeyRecorder;
  int met = 0;
  // Counts before handing on to the base, which applies the node filter, so a node the filter
  // refuses is still counted.
  bool actOnNode(DbNode& n) override { ++met; return KeyRecorder::actOnNode(n); }
};

struct RefuseKey : DbNodeFilter {
  ApiKey refused;
  explicit RefuseKey(ApiKey k) : refused(std::move(k)) {}
  // Refuses exactly one key. With 1.2 refused, 1.2.1 is a different key and still passes, so a
  // missing 1.2.1 shows that the walk never got there.
  bool accept(DbNode& n) const override { return n.key() != refused; }
};
struct NothingPasses : DbNodeFilter {
  bool accept(DbNode&) const override { return false; }
};

// db
//   1 domain            4 model object (type 26)
//     1.1 object (26)
//     1.2 domain
//       1.2.1 object (30)
//   2 object (type 1)
//   3 domain
//     3.1 model object (26)
class TraverseTest : public ::testing::Test {
 protected:
  // The order of the calls gives the keys the tests spell out: d1 is the first child of db and
  // becomes 1, its object 1.1, d12 becomes 1.2. Adding a node anywhere but at the end renumbers
  // the siblings after it.
  void SetUp() override {
    kvInit();
    DbDomain* d1 = domain(*db);
    obj(*d1, 26, DbNode::kObjType);
    DbDomain* d12 = domain(*d1);
    obj(*d12, 30, DbNode::kObjType);
    obj(*db, 1, DbNode::kObjType);
    DbDomain* d3 = domain(*db);
    obj(*d3, 26, KvObj::kType);
  }
  DbDomain* domain(DbDomain& in) {
    auto* d = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
    in.addChild(d);
    return d;
  }
  // nodeType picks the class the factory makes, objType is what the type filters judge; the two
  // are independent, so 1.1 and 3.1 are both 26 though only 3.1 is made as KvObj::kType.
  void obj(DbDomain& in, int objType, long nodeType) {
    auto* o = static_cast<DbObj*>(DbNodeFactory::the().create(nodeType));
    o->setObjType(objType);
    in.addChild(o);
  }
  static std::vector<std::string> keys(const RWClassicTValOrderedVector<ApiId>& ids) {
    std::vector<std::string> v;
    for (const ApiId& id : ids) v.push_back(id.key().toString());
    return v;
  }
  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();
};

// A domain comes before its children, and its whole subtree before its next sibling. The start
// database itself is not in the list.
const std::vector<std::string> kAll = {"1", "1.1", "1.2", "1.2.1", "2", "3", "3.1"};

TEST_F(TraverseTest, DomainAloneActsOnEveryNodeInWalkOrder) {
  KeyRecorder t(*db);
  EXPECT_TRUE(t.execute());
  EXPECT_EQ(t.seen, kAll);
}

TEST_F(TraverseTest, NodeFilterKeepsActionOffButWalksTheSameNodes) {
  NothingPasses none;
  Counting quiet(*db, none);
  Counting loud(*db);
  EXPECT_EQ(quiet.execute(), loud.execute());
  EXPECT_TRUE(quiet.seen.empty());
  EXPECT_EQ(quiet.met, loud.met);
  EXPECT_EQ(loud.met, 7);
}

TEST_F(TraverseTest, IterationFilterCutsTheSubtreeNodeFilterOnlyTheNode) {
  RefuseKey no12(ApiKey({1, 2}));
  KeyRecorder byNode(*db, no12);
  ASSERT_TRUE(byNode.execute());
  EXPECT_EQ(byNode.seen, (std::vector<std::string>{"1", "1.1", "1.2.1", "2", "3", "3.1"}));
  // Here the node filter lets everything through and no12 is the iteration filter. It takes out
  // 1.2 itself as well as 1.2.1, whereas as node filter it took out 1.2 alone.
  KeyRecorder byIteration(*db, DbVoidFilter::theFilter_, no12);
  ASSERT_TRUE(byIteration.execute());
  EXPECT_EQ(byIteration.seen, (std::vector<std::string>{"1", "1.1", "2", "3", "3.1"}));
}

// Over a domain's children, the last first.
class Reversed : public DbIterator {
 public:
  explicit Reversed(const std::vector<DbNode*>& children) : children_(children), pos_(children.size()) {}
  // pos_ is one past the node to give next: with three children it starts at 3 and yields indexes
  // 2, 1, 0, then false. An empty domain gives false at once.
  bool next() override { return pos_ > 0 && (current_ = children_[--pos_]); }
  DbNode* current() const override { return current_; }

 private:
  std::vector<DbNode*> children_;
  size_t pos_;
  DbNode* current_ = nullptr;
};

// Iterators of its own, and none for domain 3.
class OwnIterators : public KeyRecorder {
 public:
  using KeyRecorder::KeyRecorder;
  // The null for domain 3 drops only what lies below it: 3 is still acted on, 3.1 is not.
  DbIterator* createIterator(DbNode& node) override {
    if (node.key() == ApiKey({3})) return nullptr;
    return new Reversed(static_cast<DbDomain&>(node).children());
  }
};

TEST_F(TraverseTest, TheWalkFollowsTheIteratorsGivenAndSkipsADomainGivenNone) {
  OwnIterators t(*db);
  EXPECT_TRUE(t.execute());
  EXPECT_EQ(t.seen, (std::vector<std::string>{"3", "2", "1", "1.2", "1.2.1", "1.1"}));
}

TEST_F(TraverseTest, ApiTypeFilterCollectsChosenTypesInWalkOrder) {
  DbApiTypeFilter t26;
  t26.setTypeOn(26);
  RWClassicTValOrderedVector<ApiId> ids;
  // Put in beforehand so that the vector has something to lose; otherwise the check for emptiness
  // would pass without any clearing.
  ids.insert(ApiId(db->id(), ApiKey({99})));
  KvApiTypeFilterTraverse walk(*db, t26, ids, true);
  EXPECT_TRUE(ids.isEmpty()) << "emptied at construction";
  ASSERT_TRUE(walk.execute());
  EXPECT_EQ(keys(ids), (std::vector<std::string>{"1.1", "3.1"}));
  EXPECT_EQ(ids[0].databaseId(), db->id());

  // A copy fills the same vector; running again appends.
  KvApiTypeFilterTraverse copy(walk);
  EXPECT_EQ(ids.length(), 2u) << "a copy does not empty the vector";
  ASSERT_TRUE(copy.execute());
  EXPECT_EQ(keys(ids), (std::vector<std::string>{"1.1", "3.1", "1.1", "3.1"}));
}

TEST_F(TraverseTest, ApiTypeFilterWithoutIteratingDomains) {
  // Accepts every type, so whatever is missing from the result is due to the false passed to the
  // walk.
  DbApiTypeFilter any(true);
  RWClassicTValOrderedVector<ApiId> ids;
  KvApiTypeFilterTraverse walk(*db, any, ids, false);
  // The answer is false even for the start domain, yet its children are walked: the flag only
  // stops the descent into domains found below it.
  EXPECT_FALSE(walk.shouldIterateDomain(*db));
  ASSERT_TRUE(walk.execute());
  // Only the start domain's own children; the domains among them are objects too.
  EXPECT_EQ(keys(ids), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_FALSE(walk.isDatabaseModifyingAction());
}

// Regression: the traversal was told to an all-nodes observer as a change,
// and an observer refusing it failed the traversal.
TEST_F(TraverseTest, ATraversalIsToldToNoObserverAndLeavesNoUndoStep) {
  struct Refusing : ApiBaseObserverAct {
    int told = 0;
    bool objModified(const ApiId&, ApiObjObserverData*) override {
      ++told;
      return false;
    }
  } observer;
  auto& tm = KvExTransactionMgr::the();
  // Steps left by earlier tests would otherwise show up in the undo count checked at the end.
  tm.clear();
  KvExObserverMgr::the().addObserverForAll(&observer);
  DbApiTypeFilter t26;
  t26.setTypeOn(26);
  RWClassicTValOrderedVector<ApiId> ids;
  // The result is kept and checked only after the observer is removed. An ASSERT here could return
  // early and leave the shared manager with a pointer to a local that is gone.
  bool ok = KvApiTypeFilterTraverse(*db, t26, ids, true).execute();
  KvExObserverMgr::the().removeObserver(&observer);
  EXPECT_TRUE(ok);
  EXPECT_EQ(keys(ids), (std::vector<std::string>{"1.1", "3.1"}));
  EXPECT_EQ(observer.told, 0);
  EXPECT_EQ(tm.undoCount(), 0u);
}

TEST_F(TraverseTest, TypeFilterFollowsTheCatalogueAndSeesNewTypes) {
  DbApiTypeFilter t26;
  t26.setTypeOn(26);
  RWClassicTValOrderedVector<ApiId> ids;
  ASSERT_TRUE(KvApiTypeFilterTraverse(*db, t26, ids, true).execute());
  EXPECT_EQ(ids.length(), 2u);
  // Type 30 becomes a kind of 26 after the filter has judged type 30 once.
  ASSERT_TRUE(ApiObjTypeCatalogue::the().registerType(30, "guard-exempt-30", {26}));
  // The same t26 is used again on purpose: a verdict on type 30 remembered from the first walk
  // would leave out 1.2.1.
  ASSERT_TRUE(KvApiTypeFilterTraverse(*db, t26, ids, true).execute());
  EXPECT_EQ(keys(ids), (std::vector<std::string>{"1.1", "1.2.1", "3.1"}));
  // Registers type 30 once more without the parent 26, because the catalogue outlives this test
  // and the others expect 1.2.1 not to count as a 26.
  ApiObjTypeCatalogue::the().registerType(30, "guard-exempt-30");
}

}  // namespace

namespace {

// Regression: the walk recursed once per level (a chain 10^5 deep overflowed
// the stack), and each identifier collected held a key of its own, so their
// memory grew with the square of the depth.
TEST(DeepTraverseTest, IdentifiersOfAChainFarDeeperThanTheStack) {
  kvInit();
  constexpr uint32_t kDepth = 100000;
  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();
  DbDomain* d = db;
  // Each domain is the only child of the one before, so the domain made in round i has a key of i
  // + 1 parts.
  for (uint32_t i = 0; i < kDepth; ++i) {
    auto* next = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
    ASSERT_TRUE(d->addChild(next));
    d = next;
  }
  auto* model = DbNodeFactory::the().create(KvObj::kType);
  ASSERT_TRUE(d->addChild(model));
  DbApiTypeFilter every(true);
  RWClassicTValOrderedVector<ApiId> ids;
  KvApiTypeFilterTraverse walk(*db, every, ids, true);
  ASSERT_TRUE(walk.execute());
  // One identifier for each domain plus one for the model object at the bottom.
  ASSERT_EQ(ids.length(), kDepth + 1);
  for (uint32_t at : {0u, 1u, kDepth / 2, kDepth - 1}) {
    SCOPED_TRACE(at);
    EXPECT_EQ(ids[at].key().length(), at + 1);
  }
  // The model object is the deepest node and so comes last. Its identifier must lead back to the
  // very same node through all 100000 levels.
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, ids[kDepth]), model);
}

}  // namespace
