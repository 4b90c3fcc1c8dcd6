// Objects made while a transaction is open: what taking back a behaviour
// switch on them does, how they reach files, and which approval they get.
#include <gtest/gtest.h>

#include <string>

#include <kestrelmodel/Create/KvObjAllocator.h>
#include <kestrelmodel/Create/KvObjCreator.h>
#include <kestrelmodel/host/ApiBaseKv/ApiObjType.h>
#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbReader.h>
#include <kestrelmodel/host/DbActions/DbWrite.h>
#include <kestrelmodel/host/KvExecute/KvExNestedAction.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjSetAsPersistent.h>
#include <kestrelmodel/Modify/KvObjSetAsTransient.h>

#include "src/Model/KvActionTestSupport.h"

namespace {

// A creator as an application writes one: no aspect actions, no undo of its
// own (the allocator's undo deletes the object).
class PlainCreator : public KvObjCreator {
 public:
  using KvObjCreator::KvObjCreator;
  KvExAspectActionList& aspectActionTypeList() const override { return KvExAspectActionsMap::the().emptyList; }
  RTAutoPtr<KvExAction> createUndoAction() override { return RTAutoPtr<KvExAction>(); }
};

ApiGlobalUniqueId guid(uint8_t seed) {
  ApiGlobalUniqueId g;
  for (size_t i = 0; i < g.bytes.size(); ++i) g.bytes[i] = static_cast<uint8_t>(seed + i);
  return g;
}

// Refuses what it is set to refuse: the switches' notifications, or any
// change told as objModified.
struct RefusingObserver : ApiBaseObserverAct {
  bool refuseSwitches = false;
  bool refuseModified = false;
  bool objSetAsPersistent(const ApiId&, ApiObjObserverData*) override { return !refuseSwitches; }
  bool objSetAsTransient(const ApiId&, ApiObjObserverData*) override { return !refuseSwitches; }
  bool objModified(const ApiId&, ApiObjObserverData*) override { return !refuseModified; }
};

// A nested action on the new object: its act switches the object, then it
// fails where it is told to: in act, in its aspect action, or through an
// observer that refuses the nested action (armed once the switch is made).
KvExAspectActionList groupAspects("groupAspects");
struct FailingAspect : KvExAspectAction {
  bool act() override { return false; }
};

class SwitchingGroup : public KvExNestedAction {
 public:
  enum class FailIn { Nothing, Act, Aspect, Observer };
  SwitchingGroup(KvObj& obj, bool toTransient, FailIn failIn, RefusingObserver& observer)
      : KvExNestedAction(obj), obj_(obj), toTransient_(toTransient), failIn_(failIn), observer_(observer) {}
  bool act() override {
    bool ok = toTransient_ ? KvObjSetAsTransient(obj_).execute() : KvObjSetAsPersistent(obj_).execute();
    if (failIn_ == FailIn::Observer) observer_.refuseModified = true;
    return ok && failIn_ != FailIn::Act;
  }
  KvExAspectActionList& aspectActionTypeList() const override {
    return failIn_ == FailIn::Aspect ? groupAspects : KvExAspectActionsMap::the().emptyList;
  }

 private:
  KvObj& obj_;
  bool toTransient_;
  FailIn failIn_;
  RefusingObserver& observer_;
};

class NewInTransactionTest : public kvtest::KvActionTest {
 protected:
  void SetUp() override {
    KvActionTest::SetUp();
    domain = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
    ASSERT_TRUE(db->addChild(domain));
    addAspect(groupAspects, failing);
  }
  void TearDown() override {
    KvExObserverMgr::the().removeObserver(&observer);
    KvActionTest::TearDown();
  }

  KvObj* create(ApiObjBehaviorTag asked, const char* name = "New") {
    PlainCreator creator(ApiObjectCreationData{name, asked, guid(5)});
    return static_cast<KvObj*>(KvObjAllocator(*domain).create(creator));
  }
  DbNode* find(const ApiId& id) { return dbNodeNonConstFromApiId(mgr, id); }

  DbDomain* domain = nullptr;
  RefusingObserver observer;
  FailingAspect failing;
};

// Regression: taking back a switch made on an object new in the open
// transaction deleted and freed the object while the creation's undo still
// pointed to it (a heap use after free at the undo).
struct TakeBackCase {
  const char* name;
  bool toTransient;
  bool inGroup;                    // the switch runs inside a nested action
  SwitchingGroup::FailIn failIn;   // where the nested action fails
  bool refuseSwitch;               // an observer refuses the switch itself
};

const TakeBackCase kTakeBackCases[] = {
    {"refused_persistent", false, false, SwitchingGroup::FailIn::Nothing, true},
    {"refused_transient", true, false, SwitchingGroup::FailIn::Nothing, true},
    {"group_act_fails", true, true, SwitchingGroup::FailIn::Act, false},
    {"group_aspect_fails", true, true, SwitchingGroup::FailIn::Aspect, false},
    {"group_refused", false, true, SwitchingGroup::FailIn::Observer, false},
};

class SwitchTakenBack : public NewInTransactionTest, public ::testing::WithParamInterface<TakeBackCase> {};

TEST_P(SwitchTakenBack, PutsTheNewBehaviourBackAndKeepsTheObject) {
  const TakeBackCase& c = GetParam();
  // Asked transient, switched to persistent, or the other way round: the
  // switch changes what the object will be at the commit.
  ApiObjBehaviorTag asked = c.toTransient ? kBehaviorPersistent : kBehaviorTransient;
  tm.begin("make");
  KvObj* obj = create(asked);
  ASSERT_NE(obj, nullptr);
  const KvExNodeBehavior* made = obj->getBehavior();
  ASSERT_EQ(made->tag(), kBehaviorNewInTransaction);
  ApiId id = obj->apiId();

  observer.refuseSwitches = c.refuseSwitch;
  KvExObserverMgr::the().addObserverForAll(&observer);
  bool ok = c.inGroup ? SwitchingGroup(*obj, c.toTransient, c.failIn, observer).execute()
                      : (c.toTransient ? KvObjSetAsTransient(*obj).execute() : KvObjSetAsPersistent(*obj).execute());
  KvExObserverMgr::the().removeObserver(&observer);
  EXPECT_FALSE(ok);
  ASSERT_EQ(find(id), obj) << "the object outlives the switch taken back";
  EXPECT_EQ(obj->getBehavior(), made) << "the behaviour the switch replaced";
  EXPECT_EQ(obj->displayName(), RWClassicWString(L"New"));
  ASSERT_TRUE(tm.commit());
  EXPECT_EQ(obj->getBehavior()->tag(), asked) << "the creation's behaviour at the commit";

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(tm.undo());
    EXPECT_EQ(find(id), nullptr) << "the creation's undo deletes it";
    EXPECT_EQ(db->displayNameMap().count(L"New"), 0u);
    ASSERT_TRUE(tm.redo());
    ASSERT_EQ(find(id), obj);
    EXPECT_EQ(obj->globalUniqueId(), guid(5));
    EXPECT_EQ(obj->getBehavior()->tag(), asked);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, SwitchTakenBack, ::testing::ValuesIn(kTakeBackCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Regression: saving while the transaction was open wrote the new objects
// with tag 2, a read object kept it for good, and undoing a later switch on
// it deleted it.
TEST_F(NewInTransactionTest, SavedInTheOpenTransactionNewObjectsAreWrittenAsWhatTheyWillBe) {
  tm.begin();
  KvObj* kept = create(kBehaviorPersistent, "Kept");
  KvObj* scratch = create(kBehaviorTransient, "Scratch");
  ASSERT_TRUE(kept && scratch);
  std::string bytes;
  DbWrite write(*db, db->documentRef(), *db);
  ASSERT_TRUE(write.writeToBytes(bytes));
  EXPECT_EQ(write.nodeCount(), 2u) << "the domain and the object that will be persistent";
  ASSERT_TRUE(tm.commit());

  DbDatabase* other = mgr.createDatabase();
  DbReader read(*other, other->documentRef(), *other);
  ASSERT_TRUE(read.readFromBytes(bytes, "saved"));
  auto* back = dynamic_cast<KvObj*>(other->domainKeyToNode(kept->key()));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->displayName(), RWClassicWString(L"Kept"));
  EXPECT_EQ(back->getBehavior()->tag(), kBehaviorPersistent);
  EXPECT_EQ(other->domainKeyToNode(scratch->key()), nullptr);

  ApiId id = back->apiId();
  ASSERT_TRUE(KvObjSetAsTransient(*back).execute());
  ASSERT_TRUE(tm.undo());
  ASSERT_EQ(find(id), back) << "undoing a switch of a read object keeps it";
  EXPECT_EQ(back->getBehavior()->tag(), kBehaviorPersistent);
  mgr.closeDatabase(other);
}

// Regression: the approval followed the node's tag-2 behaviour inside a
// transaction (always persistent), so a transient creation of a type that
// refuses transience got through there and was refused outside, and the
// other way round for a type that refuses persistence. Types: 1 passes both
// approvals, 26 is refused persistence, 0 is refused transience.
struct ApprovalCase {
  ApiObjType::Type type;
  ApiObjBehaviorTag asked;
  bool approved;
};

const ApprovalCase kApprovalCases[] = {
    {1, kBehaviorPersistent, true}, {1, kBehaviorTransient, true},  {26, kBehaviorPersistent, false},
    {26, kBehaviorTransient, true}, {0, kBehaviorPersistent, true}, {0, kBehaviorTransient, false},
};

// A creator that gives the new object its type before the approval.
class TypedCreator : public PlainCreator {
 public:
  TypedCreator(ApiObjType::Type type, ApiObjBehaviorTag asked)
      : PlainCreator(ApiObjectCreationData{"Typed", asked, {}}), type_(type) {}
  bool specificAct() override {
    object().setObjType(type_);
    return true;
  }

 private:
  ApiObjType::Type type_;
};

TEST_F(NewInTransactionTest, ApprovalFollowsTheAskedBehaviourInsideAndOutsideATransaction) {
  for (const ApprovalCase& c : kApprovalCases) {
    for (bool inTransaction : {false, true}) {
      SCOPED_TRACE("type " + std::to_string(c.type) + ", asked " + std::to_string(c.asked) +
                   (inTransaction ? ", inside" : ", outside"));
      size_t before = domain->childCount();
      if (inTransaction) tm.begin();
      TypedCreator creator(c.type, c.asked);
      DbObj* obj = KvObjAllocator(*domain).create(creator);
      EXPECT_EQ(obj != nullptr, c.approved);
      if (obj) {
        bool persistent = KvExNodeBehaviorMgr::the().getBehavior(c.asked).isPersistent();
        EXPECT_EQ(obj->getBehavior()->tag(), inTransaction ? kBehaviorNewInTransaction : c.asked);
        EXPECT_EQ(obj->getBehavior()->isPersistent(), persistent);
        EXPECT_EQ(obj->mayBeWritten(), persistent);
      } else {
        EXPECT_EQ(domain->childCount(), before) << "a refused creation leaves nothing";
      }
      if (inTransaction) {
        ASSERT_TRUE(tm.commit());
        if (obj) {
          EXPECT_EQ(obj->getBehavior()->tag(), c.asked);
        }
      }
    }
  }
}

}  // namespace
