/*
 * Runs KvObjAllocator with a small scriptable creator and checks what each creation leaves behind:
 * the node in the domain, the display name map, the behaviour tag, the approvals run and the undo
 * steps. The allocator makes the node, hands it to the creator, has it approved and returns it, or
 * returns null once everything is taken back. The fixture gives each test a new database, but the
 * transaction manager, aspect lists and error stream are shared by the process, so SetUp and
 * TearDown must leave them as they found them or counts leak between tests.
 */
#include <kestrelmodel/Create/KvObjAllocator.h>

#include <gtest/gtest.h>

#include <functional>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/Create/KvObjCreator.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjSetAsTransient.h>

namespace {

// The creator an application would write: no aspect actions, no undo of its
// own (the allocator's undo deletes the object); its specific step can be
// made to fail or to change the object.
class TestCreator : public KvObjCreator {
 public:
  using KvObjCreator::KvObjCreator;
  // When set, this replaces the base class's specific step instead of adding to it. Returning
  // false makes the creation fail.
  std::function<bool(DbObj&)> specific;
  // Counts entries into specificAct, so 0 shows that a refusal came before the creator touched any
  // object.
  int specificRuns = 0;

  KvExAspectActionList& aspectActionTypeList() const override { return KvExAspectActionsMap::the().emptyList; }
  RTAutoPtr<KvExAction> createUndoAction() override { return RTAutoPtr<KvExAction>(); }
  bool specificAct() override {
    ++specificRuns;
    return specific ? specific(object()) : KvObjCreator::specificAct();
  }
};

// Counts the runs of one approval list.
struct CountingAspect : KvExAspectAction {
  int runs = 0;
  bool act() override { ++runs; return true; }
};

// Fills the bytes with a rising run from the seed: guid(7) is 7, 8, 9 and so on. Different seeds
// give different ids, so a mixed-up id shows.
ApiGlobalUniqueId guid(uint8_t seed) {
  ApiGlobalUniqueId g;
  for (size_t i = 0; i < g.bytes.size(); ++i) g.bytes[i] = static_cast<uint8_t>(seed + i);
  return g;
}

class KvObjAllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvInit();
    // Silent reports are still collected: TheDomainFromAnIdentifier reads them back through
    // apiErr.reports().
    apiErr.setSilent(true);
    apiErr.clear();
    tm.clear();
    domain = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
    // Adding the domain directly records no undo step, which is why the tests can expect exactly
    // one step after a single creation.
    ASSERT_TRUE(db->addChild(domain));
    auto& lists = KvExAspectActionsMap::the();
    // The shared lists are given the addresses of fixture members, so TearDown has to remove them
    // before the fixture is destroyed.
    lists.kvObjApprovePersistenceList.add(&persistenceRuns);
    lists.kvObjApproveTransienceList.add(&transienceRuns);
  }
  void TearDown() override {
    auto& lists = KvExAspectActionsMap::the();
    lists.kvObjApprovePersistenceList.remove(&persistenceRuns);
    lists.kvObjApproveTransienceList.remove(&transienceRuns);
    // The recorded steps refer to nodes of this database, so the history goes before the database
    // is closed.
    tm.clear();
    mgr.closeDatabase(db);
    apiErr.clear();
  }

  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  DbDatabaseMgr& mgr = DbDatabaseMgr::the();  // the allocator finds nodes by id here
  // Initialised through mgr, so mgr must stay declared above it. As a member initialiser it also
  // runs before SetUp.
  DbDatabase* db = mgr.createDatabase();
  DbDomain* domain = nullptr;
  CountingAspect persistenceRuns, transienceRuns;
};

TEST_F(KvObjAllocatorTest, CreatesANamedObjectWithItsIdAndUndoRemovesIt) {
  TestCreator creator(ApiObjectCreationData{"Alpha", kBehaviorPersistent, guid(7)});
  KvObjAllocator allocator(*domain);
  EXPECT_EQ(allocator.objType(), KvObj::kType);
  DbObj* made = allocator.create(creator);
  ASSERT_NE(made, nullptr);
  auto* obj = dynamic_cast<KvObj*>(made);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->domain(), domain);
  EXPECT_EQ(obj->displayName(), RWClassicWString(L"Alpha"));
  EXPECT_TRUE(db->displayNameMap().contains(L"Alpha", obj));
  EXPECT_EQ(obj->globalUniqueId(), guid(7));
  EXPECT_EQ(obj->getBehavior()->tag(), kBehaviorPersistent);
  EXPECT_EQ(&creator.object(), obj);
  EXPECT_EQ(persistenceRuns.runs, 1);
  EXPECT_EQ(transienceRuns.runs, 0);

  // Taken while the object is in the database: after the undo the node is looked up by id, not
  // through obj.
  ApiId id = obj->apiId();
  ASSERT_EQ(tm.undoCount(), 1u) << "the creation is one step";
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, id), nullptr);
  EXPECT_EQ(domain->childCount(), 0u);
  EXPECT_EQ(db->displayNameMap().count(L"Alpha"), 0u);
  ASSERT_TRUE(tm.redo());
  // The redo must bring back the very same node, so pointers held across undo and redo stay usable
  // once it is back.
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, id), obj) << "back under its key";
  EXPECT_TRUE(db->displayNameMap().contains(L"Alpha", obj));
  EXPECT_EQ(obj->globalUniqueId(), guid(7));
}

TEST_F(KvObjAllocatorTest, TheApprovalRunIsChosenByTheNewBehaviour) {
  struct Row {
    const char* name;
    ApiObjBehaviorTag creatorTag;
    bool inTransaction;
    ApiObjBehaviorTag tagAfterCreate;
    bool persistenceApproval;
  } rows[] = {
      {"persistent", 0, false, 0, true},
      {"transient", 1, false, 1, false},
      // Made in the open transaction: tag 2, approved as what it will be.
      {"persistent_in_transaction", 0, true, 2, true},
      {"transient_in_transaction", 1, true, 2, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The fixture lives through all rows, so the counters restart here and each expectation is
    // about one creation.
    persistenceRuns.runs = transienceRuns.runs = 0;
    TestCreator creator(ApiObjectCreationData{"N", r.creatorTag, {}});
    // With a transaction open the new node carries tag 2 until the commit. Without one it has the
    // creator's tag as soon as create returns.
    if (r.inTransaction) tm.begin();
    DbObj* obj = KvObjAllocator(*domain).create(creator);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->getBehavior()->tag(), r.tagAfterCreate);
    EXPECT_EQ(persistenceRuns.runs, r.persistenceApproval ? 1 : 0);
    EXPECT_EQ(transienceRuns.runs, r.persistenceApproval ? 0 : 1);
    if (r.inTransaction) {
      // The commit settles the tag. In the third row the creator asks for 0, the node has 2 after
      // create with one persistence approval, and the commit turns it into 0.
      ASSERT_TRUE(tm.commit());
      EXPECT_EQ(obj->getBehavior()->tag(), r.creatorTag) << "the creator's tag once committed";
    }
  }
}

TEST_F(KvObjAllocatorTest, ARefusedApprovalOrFailedCreatorTakesTheCreationBack) {
  struct Row {
    const char* name;
    std::function<bool(DbObj&)> specific;
  } rows[] = {
      // Type 26 alone is refused persistence.
      {"refused_approval", [](DbObj& o) { o.setObjType(26); return true; }},
      {"failed_creator", [](DbObj&) { return false; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TestCreator creator(ApiObjectCreationData{"Gone", kBehaviorPersistent, guid(1)});
    creator.specific = r.specific;
    KvObjAllocator allocator(*domain);
    EXPECT_EQ(allocator.create(creator), nullptr);
    EXPECT_EQ(allocator.node(), nullptr);
    EXPECT_FALSE(creator.hasObject()) << "not left pointing at a deleted node";
    EXPECT_EQ(domain->childCount(), 0u);
    EXPECT_EQ(db->displayNameMap().count(L"Gone"), 0u);
    // A creation taken back must leave no step, or a later undo would act on a node that is
    // already gone.
    EXPECT_EQ(tm.undoCount(), 0u);
  }
}

TEST_F(KvObjAllocatorTest, TheDomainFromAnIdentifier) {
  // Put in the tree without an allocator, since only the lookup from its id to its domain is of
  // interest.
  KvObj* inDomain = static_cast<KvObj*>(DbNodeFactory::the().create(KvObj::kType));
  ASSERT_TRUE(domain->addChild(inDomain));
  EXPECT_EQ(KvObjAllocator(domain->apiId()).domain(), domain);
  EXPECT_EQ(KvObjAllocator(db->apiId()).domain(), db) << "a database is a domain";
  EXPECT_EQ(KvObjAllocator(inDomain->apiId()).domain(), domain) << "an object's owning domain";

  // No node has key 77. The allocator can still be constructed; its domain is null and create is
  // what fails.
  KvObjAllocator none(ApiId(db->id(), ApiKey({77})));
  EXPECT_EQ(none.domain(), nullptr);
  TestCreator creator("X");
  EXPECT_EQ(none.create(creator), nullptr);
  ASSERT_EQ(apiErr.reports().size(), 1u);
  EXPECT_EQ(apiErr.reports()[0].code, "DBACTIONS_ALLOCATOR_WITHOUT_DOMAIN");
  // The missing domain is noticed before the creator's own step is reached.
  EXPECT_EQ(creator.specificRuns, 0);
}

TEST_F(KvObjAllocatorTest, UnderAPrototypeKey) {
  TestCreator a("A"), b("B");
  DbObj* first = KvObjAllocator(*domain, 40).create(a);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->protoKey(), 40u);
  // An explicit key is not replaced by a free one when it is taken. The creation fails, and
  // neither a second child nor the name "B" is left.
  EXPECT_EQ(KvObjAllocator(*domain, 40).create(b), nullptr) << "the key is taken";
  EXPECT_EQ(domain->childCount(), 1u);
  EXPECT_EQ(db->displayNameMap().count(L"B"), 0u);
}

TEST_F(KvObjAllocatorTest, CreatorNamesWidenAsciiAndDecodeUtf8) {
  struct Row {
    const char* narrow;
    const wchar_t* wide;
  } rows[] = {{"Plain name", L"Plain name"}, {"", L""}, {"\xC3\x84pfel", L"\u00C4pfel"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.narrow);
    TestCreator creator{RWClassicCString(r.narrow)};
    auto* obj = static_cast<KvObj*>(KvObjAllocator(*domain).create(creator));
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->displayName(), RWClassicWString(r.wide));
    // A creator built from a name alone carries no id, so the object's id stays null.
    EXPECT_TRUE(obj->globalUniqueId().isNull());
  }
}

// Regression: a switch made while the new object still has tag 2 is undone by
// deleting it, and the creation's own undo deleted it once more and failed, so
// the step (and every one before it) could never be undone.
TEST_F(KvObjAllocatorTest, ASwitchInTheCreatingTransactionUndoesWithTheCreation) {
  tm.begin("make a transient object");
  TestCreator creator(RWClassicCString("Scratch"));
  auto* obj = static_cast<KvObj*>(KvObjAllocator(*domain).create(creator));
  ASSERT_NE(obj, nullptr);
  // The case depends on this tag: the switch below has to replace tag 2, not a settled behaviour.
  ASSERT_EQ(obj->getBehavior()->tag(), kBehaviorNewInTransaction);
  ASSERT_TRUE(KvObjSetAsTransient(*obj).execute());
  // Creation and switch were made in one transaction and become one step, so the single undo below
  // must take back both.
  ASSERT_TRUE(tm.commit());
  EXPECT_EQ(obj->getBehavior()->tag(), kBehaviorTransient) << "the commit leaves a switched node alone";
  ApiId id = obj->apiId();

  // The second round shows that the redo leaves a step that can be undone again, not just a node
  // that looks right.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(tm.undo());
    EXPECT_EQ(dbNodeNonConstFromApiId(mgr, id), nullptr);
    EXPECT_EQ(domain->childCount(), 0u);
    EXPECT_EQ(db->displayNameMap().count(L"Scratch"), 0u);
    ASSERT_TRUE(tm.redo());
    ASSERT_EQ(dbNodeNonConstFromApiId(mgr, id), obj);
    // The redo restores the switched behaviour, not the tag 2 the object had when it was first
    // made.
    EXPECT_EQ(obj->getBehavior()->tag(), kBehaviorTransient);
    EXPECT_TRUE(db->displayNameMap().contains(L"Scratch", obj));
  }
}

TEST_F(KvObjAllocatorTest, ACreatorRunOnAGivenObject) {
  auto* a = static_cast<KvObj*>(DbNodeFactory::the().create(KvObj::kType));
  auto* b = static_cast<KvObj*>(DbNodeFactory::the().create(KvObj::kType));
  ASSERT_TRUE(domain->addChild(a));
  ASSERT_TRUE(domain->addChild(b));
  // Given only an object and a name, the creator falls back to the persistent tag.
  TestCreator creator(*a, RWClassicCString("first"));
  EXPECT_EQ(creator.behaviorTag(), kBehaviorPersistent);
  // Moves the creator to b and replaces name, tag and id together. "first" was only stored, not
  // yet applied, so a keeps its null name.
  creator.setCreationData(*b, ApiObjectCreationData{"second", kBehaviorTransient, guid(3)});
  EXPECT_EQ(&creator.object(), b);
  EXPECT_EQ(creator.behaviorTag(), kBehaviorTransient);
  EXPECT_TRUE(creator.execute());
  EXPECT_EQ(b->displayName(), RWClassicWString(L"second"));
  EXPECT_EQ(b->globalUniqueId(), guid(3));
  EXPECT_TRUE(a->displayName().isNull());

  // A creator without an object refuses to run.
  TestCreator loose("x");
  EXPECT_FALSE(loose.hasObject());
  // Execute reports failure instead of reaching object(), and the specific step is not run.
  EXPECT_FALSE(loose.execute());
  EXPECT_EQ(loose.specificRuns, 0);
}

}  // namespace
