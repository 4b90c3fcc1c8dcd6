#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <kestrelmodel/host/Database/DbBehaviorTable.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/DbActions/DbDomainTraverse.h>
#include <kestrelmodel/host/KvExecute/KvExAction.h>
#include <kestrelmodel/host/KvExecute/KvExNestedAction.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

namespace {

std::vector<std::string> journal;  // what ran, in order

// Changes an object's type; its undo sets the old type back. Knobs make any
// step fail.
class SetType : public KvExAction {
 public:
  enum class Executer { Immediate, Ignoring, Delaying };
  SetType(DbObj& o, int t, Executer e = Executer::Immediate) : KvExAction(o), to_(t), executerKind_(e) {}
  bool failAct = false, failCan = false, failPost = false;

  bool canExecute() override { return !failCan; }
  bool act() override {
    journal.push_back("act " + std::to_string(to_));
    if (failAct) return false;
    object().setObjType(to_);
    return true;
  }
  RTAutoPtr<KvExAction> createUndoAction() override {
    return RTAutoPtr<KvExAction>(new SetType(object(), object().objType(), executerKind_));
  }
  bool postExecute() override { return !failPost; }
  RTAutoPtr<ApiObjObserverData> observerData() const override {
    return RTAutoPtr<ApiObjObserverData>(new ApiObjObserverDefaultData(to_));
  }
  KvExObserverBaseExecuter* nestedObserversExecuter() override {
    switch (executerKind_) {
      case Executer::Ignoring: return &ignoring_;
      case Executer::Delaying: return &delaying_;
      default: return &immediate_;
    }
  }
  KvExAspectActionList& aspectActionTypeList() const override { return KvExAspectActionsMap::the().wmObjSetDescriptionList; }

 private:
  int to_;
  Executer executerKind_;
  KvExObserverImmediateExecuter immediate_;
  KvExObserverIgnoringExecuter ignoring_;
  KvExObserverDelayingExecuter delaying_;
};

// Runs several SetType actions as one nested action.
class SetTypes : public KvExNestedAction {
 public:
  SetTypes(DbObj& o, std::vector<int> ts) : KvExNestedAction(o), ts_(std::move(ts)) {}
  bool failAfter = false;
  bool act() override {
    for (int t : ts_) {
      SetType s(object(), t);
      if (!s.execute()) return false;
    }
    return !failAfter;
  }

 private:
  std::vector<int> ts_;
};

// Records what it hears; can refuse, or run an action while told.
class Observer : public ApiBaseObserverAct {
 public:
  std::vector<std::string> heard;
  bool refuse = false;
  std::function<void()> whileTold;
  bool objModified(const ApiId&, ApiObjObserverData* d) override {
    heard.push_back("type " + std::to_string(d ? d->type() : -1) +
                    (KvExObserverMgr::the().isExecutionEnabled() ? "" : " (undo/redo)"));
    if (whileTold) whileTold();
    return !refuse;
  }
};

class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    journal.clear();
    tm.clear();
    obj = new DbObj;
    ASSERT_TRUE(db->addChild(obj));
  }
  void TearDown() override {
    KvExObserverMgr::the().removeObserver(&observer);
    tm.clear();
  }
  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();
  DbObj* obj = nullptr;
  Observer observer;
  KvExTransactionMgr& tm = KvExTransactionMgr::the();
};

TEST_F(FrameworkTest, TransactionUndoneInReverseAndRedone) {
  tm.begin("three");
  for (int t : {10, 20, 30}) ASSERT_TRUE(SetType(*obj, t).execute());
  ASSERT_TRUE(tm.commit());
  EXPECT_EQ(tm.undoCount(), 1u);
  EXPECT_EQ(tm.undoLabel(), "three");
  journal.clear();
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(obj->objType(), ApiObjType::kDefaultObjectType);
  EXPECT_EQ(journal, (std::vector<std::string>{"act 20", "act 10", "act 1"})) << "reverse order";
  EXPECT_EQ(tm.redoCount(), 1u);
  journal.clear();
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(obj->objType(), 30);
  EXPECT_EQ(journal, (std::vector<std::string>{"act 10", "act 20", "act 30"}));
  EXPECT_FALSE(tm.redo());
  ASSERT_TRUE(tm.undo());
  // A new step cuts the redo history off.
  ASSERT_TRUE(SetType(*obj, 5).execute());
  EXPECT_EQ(tm.redoCount(), 0u);
  EXPECT_EQ(tm.undoCount(), 1u);
}

TEST_F(FrameworkTest, OutsideTransactionEachActionIsAStep) {
  ASSERT_TRUE(SetType(*obj, 10).execute());
  ASSERT_TRUE(SetType(*obj, 20).execute());
  EXPECT_EQ(tm.undoCount(), 2u);
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(obj->objType(), 10);
}

TEST_F(FrameworkTest, FailingStepLeavesNothingBehind) {
  struct Case { const char* what; bool can, act, post; std::vector<std::string> journal; };
  const Case cases[] = {
      {"canExecute", true, false, false, {}},
      {"act", false, true, false, {"act 42"}},
      {"postExecute", false, false, true, {"act 42", "act 1"}},  // acted, then taken back
  };
  KvExObserverMgr::the().addObserver(&observer, obj->apiId());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    journal.clear();
    SetType s(*obj, 42);
    s.failCan = c.can;
    s.failAct = c.act;
    s.failPost = c.post;
    EXPECT_FALSE(s.execute());
    EXPECT_EQ(obj->objType(), ApiObjType::kDefaultObjectType);
    EXPECT_EQ(tm.undoCount(), 0u);
    EXPECT_EQ(journal, c.journal);
  }
  // Only the run that got as far as the observers was told, then told of its taking back.
  EXPECT_EQ(observer.heard, (std::vector<std::string>{"type 42", "type 1"}));
}

TEST_F(FrameworkTest, RefusingObserverFailsTheAction) {
  observer.refuse = true;
  KvExObserverMgr::the().addObserver(&observer, obj->apiId());
  EXPECT_FALSE(SetType(*obj, 7).execute());
  EXPECT_EQ(obj->objType(), ApiObjType::kDefaultObjectType);
  EXPECT_EQ(tm.undoCount(), 0u);
}

TEST_F(FrameworkTest, ObserversByExecuter) {
  KvExObserverMgr::the().addObserverForAll(&observer);
  ASSERT_TRUE(SetType(*obj, 1, SetType::Executer::Immediate).execute());
  EXPECT_EQ(observer.heard.size(), 1u) << "told at once";
  ASSERT_TRUE(SetType(*obj, 2, SetType::Executer::Ignoring).execute());
  EXPECT_EQ(observer.heard.size(), 1u) << "not told";
  tm.begin();
  ASSERT_TRUE(SetType(*obj, 3, SetType::Executer::Delaying).execute());
  ASSERT_TRUE(SetType(*obj, 4, SetType::Executer::Delaying).execute());
  EXPECT_EQ(observer.heard.size(), 1u) << "held while the transaction is open";
  ASSERT_TRUE(tm.commit());
  EXPECT_EQ(observer.heard, (std::vector<std::string>{"type 1", "type 3", "type 4"}));
  // Without a transaction, a delayed notification waits for the outermost action.
  observer.heard.clear();
  {
    struct Inner : KvExNestedAction {
      Observer& o;
      Inner(DbObj& d, Observer& ob) : KvExNestedAction(d), o(ob) {}
      bool act() override {
        bool ok = SetType(object(), 8, SetType::Executer::Delaying).execute();
        heardInside = o.heard.size();
        return ok;
      }
      KvExObserverBaseExecuter* nestedObserversExecuter() override { return &quiet; }
      size_t heardInside = 99;
      KvExObserverIgnoringExecuter quiet;
    } inner(*obj, observer);
    ASSERT_TRUE(inner.execute());
    EXPECT_EQ(inner.heardInside, 0u);
  }
  EXPECT_EQ(observer.heard, (std::vector<std::string>{"type 8"}));
}

TEST_F(FrameworkTest, AbortTakesTheTransactionBackAndDropsDelayedNews) {
  KvExObserverMgr::the().addObserverForAll(&observer);
  tm.begin();
  ASSERT_TRUE(SetType(*obj, 3, SetType::Executer::Delaying).execute());
  ASSERT_TRUE(SetType(*obj, 4).execute());
  ASSERT_TRUE(tm.abort());
  EXPECT_EQ(obj->objType(), ApiObjType::kDefaultObjectType);
  EXPECT_EQ(tm.undoCount(), 0u);
  EXPECT_FALSE(tm.isOpen());
  EXPECT_EQ(observer.heard, (std::vector<std::string>{"type 4", "type 3", "type 1"}));
}

TEST_F(FrameworkTest, ExecutionDisabledWhileObserversHearOfUndo) {
  ASSERT_TRUE(SetType(*obj, 9).execute());
  KvExObserverMgr::the().addObserver(&observer, obj->apiId());
  bool enabledInside = true;
  observer.whileTold = [&] { enabledInside = KvExObserverMgr::the().isExecutionEnabled(); };
  ASSERT_TRUE(tm.undo());
  EXPECT_FALSE(enabledInside);
  EXPECT_EQ(observer.heard, (std::vector<std::string>{"type 1 (undo/redo)"}));
  EXPECT_TRUE(KvExObserverMgr::the().isExecutionEnabled());
  ASSERT_TRUE(tm.redo());
  EXPECT_FALSE(enabledInside);
}

class RecordingAspect : public KvExAspectAction {
 public:
  bool fail = false;
  std::vector<std::string> seen;
  bool act() override {
    auto* d = dynamic_cast<ApiDisplayName*>(aspectData(9));
    seen.push_back(journal.empty() ? "?" : journal.back());
    seen.push_back(d ? d->name().toUtf8().str() : "(none)");
    return !fail;
  }
};

TEST_F(FrameworkTest, AspectActionsRunAfterActAndSeeTheData) {
  RecordingAspect aspect;
  auto& list = KvExAspectActionsMap::the().wmObjSetDescriptionList;
  ASSERT_TRUE(list.add(&aspect));
  EXPECT_FALSE(KvExAspectActionsMap::the().emptyList.add(&aspect)) << "the empty list stays empty";
  struct WithData : SetType {
    ApiDisplayName name{RWClassicWString(L"old")};
    WithData(DbObj& o) : SetType(o, 5) {}
    bool act() override { aspectDataList().setAspectData(9, name); return SetType::act(); }
  } a(*obj);
  EXPECT_TRUE(a.execute());
  EXPECT_EQ(aspect.seen, (std::vector<std::string>{"act 5", "old"}));
  aspect.fail = true;
  EXPECT_FALSE(SetType(*obj, 6).execute());
  EXPECT_EQ(obj->objType(), 5) << "a failing aspect action takes the action back";
  list.remove(&aspect);
}

TEST_F(FrameworkTest, NestedActionUndoneAsAWhole) {
  ASSERT_TRUE(SetTypes(*obj, {11, 12, 13}).execute());
  EXPECT_EQ(obj->objType(), 13);
  EXPECT_EQ(tm.undoCount(), 1u) << "the inner actions belong to the nested one";
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(obj->objType(), ApiObjType::kDefaultObjectType);
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(obj->objType(), 13);
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(obj->objType(), ApiObjType::kDefaultObjectType);
  // A nested action failing half-way takes back what ran inside it.
  SetTypes half(*obj, {21, 22});
  half.failAfter = true;
  EXPECT_FALSE(half.execute());
  EXPECT_EQ(obj->objType(), ApiObjType::kDefaultObjectType);
  EXPECT_EQ(tm.undoCount(), 0u);
}

// Regression: a nested action failing after actions inside it had told their
// observers took those actions back without telling anyone, leaving the
// observers believing in changes that were undone.
TEST_F(FrameworkTest, ObserversOfWhatRanInsideHearOfItsTakingBack) {
  KvExObserverMgr::the().addObserver(&observer, obj->apiId());
  SetTypes half(*obj, {21, 22});
  half.failAfter = true;
  EXPECT_FALSE(half.execute());
  EXPECT_EQ(obj->objType(), ApiObjType::kDefaultObjectType);
  EXPECT_EQ(observer.heard, (std::vector<std::string>{"type 21", "type 22", "type 21", "type 1"}));
}

// A nested action whose aspect actions do the work (as a computed name does):
// what they run is part of the nested action's one undo step, and a nested
// action that ran nothing leaves no step that would undo nothing.
TEST_F(FrameworkTest, NestedActionOwnsWhatItsAspectActionsRun) {
  struct Setting : KvExAspectAction {
    int to = 0;
    bool act() override { return to == 0 || SetType(currentAction()->object(), to).execute(); }
  } aspect;
  struct Compute : KvExNestedAction {
    using KvExNestedAction::KvExNestedAction;
    bool act() override { return true; }
    KvExAspectActionList& aspectActionTypeList() const override { return KvExAspectActionsMap::the().wmObjComputeDisplayNameList; }
  };
  auto& list = KvExAspectActionsMap::the().wmObjComputeDisplayNameList;
  ASSERT_TRUE(list.add(&aspect));
  ASSERT_TRUE(Compute(*obj).execute());
  EXPECT_EQ(tm.undoCount(), 0u) << "nothing ran inside";
  aspect.to = 44;
  ASSERT_TRUE(Compute(*obj).execute());
  EXPECT_EQ(obj->objType(), 44);
  EXPECT_EQ(tm.undoCount(), 1u) << "the aspect action's change belongs to the nested action";
  aspect.to = 0;  // replaying must not depend on the aspect action
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(obj->objType(), ApiObjType::kDefaultObjectType);
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(obj->objType(), 44);
  list.remove(&aspect);
}

TEST_F(FrameworkTest, BehaviourManagerTags) {
  auto& bm = KvExNodeBehaviorMgr::the();
  EXPECT_TRUE(bm.getBehavior(0).isPersistent());
  EXPECT_FALSE(bm.getBehavior(1).isPersistent());
  EXPECT_TRUE(bm.getBehavior(2).isPersistent());
  EXPECT_EQ(obj->getBehavior()->tag(), 0) << "persistent unless set";
  ASSERT_TRUE(bm.setNodeBehavior(1, *obj));
  EXPECT_FALSE(obj->mayBeWritten());
  EXPECT_FALSE(bm.setNodeBehavior(7, *obj));
  EXPECT_EQ(obj->getBehavior()->tag(), 1);
}

// A node keeps every entry of the behaviour table as it is given; anything
// else, whatever its address, makes it persistent.
TEST_F(FrameworkTest, ANodeKeepsEachTableBehaviourAndNothingElse) {
  for (uint8_t i = 0; i < kDbBehaviorEntries; ++i) {
    obj->setBehavior(&dbBehaviorTable[i]);
    EXPECT_EQ(obj->getBehavior(), &dbBehaviorTable[i]) << "entry " << int(i);
  }
  const KvExNodeBehavior copy(kBehaviorTransient, false);
  struct Case {
    const char* what;
    const KvExNodeBehavior* b;
  };
  const Case others[] = {
      {"null", nullptr},
      {"an equal behaviour outside the table", &copy},
      {"just past the table", dbBehaviorTable + kDbBehaviorEntries},
      {"just before the table", reinterpret_cast<const KvExNodeBehavior*>(
                                    reinterpret_cast<uintptr_t>(dbBehaviorTable) - sizeof(KvExNodeBehavior))},
  };
  for (const Case& c : others) {
    obj->setBehavior(&dbBehaviorTable[1]);
    obj->setBehavior(c.b);
    EXPECT_EQ(obj->getBehavior(), &dbBehaviorTable[0]) << c.what;
  }
}

TEST_F(FrameworkTest, ClosingAnotherDatabaseKeepsTheHistory) {
  ASSERT_TRUE(SetType(*obj, 3).execute());
  ASSERT_EQ(tm.undoCount(), 1u);
  DbDatabase* other = mgr.createDatabase();
  mgr.closeDatabase(other);
  EXPECT_EQ(tm.undoCount(), 1u);
}

}  // namespace

namespace {

// An action whose only effect is the behaviour the framework gives its object.
class AsksForBehaviour : public KvExAction {
 public:
  AsksForBehaviour(DbObj& o, ApiObjBehaviorTag t) : KvExAction(o), tag_(t) {}
  bool act() override { return true; }
  const KvExNodeBehavior* getBehavior() const override { return &KvExNodeBehaviorMgr::the().getBehavior(tag_); }

 private:
  ApiObjBehaviorTag tag_;
};

TEST_F(FrameworkTest, BehaviourSetByTheFrameworkIsUndoneWithTheAction) {
  ASSERT_TRUE(AsksForBehaviour(*obj, kBehaviorTransient).execute());
  EXPECT_EQ(obj->getBehavior()->tag(), kBehaviorTransient);
  ASSERT_EQ(tm.undoCount(), 1u);
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(obj->getBehavior()->tag(), kBehaviorPersistent);
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(obj->getBehavior()->tag(), kBehaviorTransient);
  // Asking for the behaviour the object has already leaves nothing to undo.
  tm.clear();
  ASSERT_TRUE(AsksForBehaviour(*obj, kBehaviorTransient).execute());
  EXPECT_EQ(tm.undoCount(), 0u);
}

}  // namespace

namespace {

// Reads only, yet offers an undo, a behaviour and observer data: none of
// them may count for an action that says it only reads.
class ReadsOnly : public SetType {
 public:
  explicit ReadsOnly(DbObj& o) : SetType(o, 0) {}
  bool isDatabaseModifyingAction() const override { return false; }
  bool act() override {
    journal.push_back("read");
    return true;
  }
  const KvExNodeBehavior* getBehavior() const override { return &KvExNodeBehaviorMgr::the().getBehavior(kBehaviorTransient); }
};

// Reads, and runs a change inside, as a traversal that renames may.
class ReadsAndChanges : public KvExNestedAction {
 public:
  explicit ReadsAndChanges(DbObj& o) : KvExNestedAction(o) {}
  bool isDatabaseModifyingAction() const override { return false; }
  bool act() override { return SetType(object(), 61).execute(); }
};

// Regression: a traversal was told to observers as a change, and an observer
// refusing it failed the traversal.
TEST_F(FrameworkTest, ActionsThatOnlyReadAreToldToNoOneAndLeaveNoStep) {
  observer.refuse = true;
  KvExObserverMgr::the().addObserverForAll(&observer);
  struct Row {
    const char* name;
    std::function<bool()> run;
  } rows[] = {
      {"null action", [&] { return KvExNullAction(*obj).execute(); }},
      {"traversal", [&] { return DbDomainTraverse(*db).execute(); }},
      {"reading action with an undo and a behaviour", [&] { return ReadsOnly(*obj).execute(); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(r.run()) << "an observer cannot refuse it";
    EXPECT_TRUE(observer.heard.empty());
    EXPECT_EQ(tm.undoCount(), 0u);
    EXPECT_EQ(obj->getBehavior()->tag(), kBehaviorPersistent);
  }

  // What runs inside such an action is a change of its own: told, and undone.
  observer.refuse = false;
  tm.begin();
  ASSERT_TRUE(ReadsAndChanges(*obj).execute());
  ASSERT_TRUE(tm.commit());
  EXPECT_EQ(observer.heard, (std::vector<std::string>{"type 61"}));
  ASSERT_EQ(tm.undoCount(), 1u);
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(obj->objType(), ApiObjType::kDefaultObjectType);
}

// A change to its object alone whose undo changes that object alone: the
// framework may leave its undo unmade. It journals each time it is asked.
KvExAspectActionList markAspects("markAspects");
class SetMark : public KvExAction {
 public:
  SetMark(DbObj& o, int t) : KvExAction(o), to_(t) {}
  bool act() override {
    object().setObjType(to_);
    return true;
  }
  RTAutoPtr<KvExAction> createUndoAction() override {
    journal.push_back("undo asked");
    return RTAutoPtr<KvExAction>(new SetMark(object(), object().objType()));
  }
  bool changesOnlyItsObject() const override { return true; }
  bool undoChangesOnlyItsObject() const override { return true; }
  KvExAspectActionList& aspectActionTypeList() const override { return markAspects; }

 private:
  int to_;
};

struct PassingAspect : KvExAspectAction {
  bool act() override { return true; }
};

// The undo is left unmade exactly where it would be dropped and nothing
// registered could hear or refuse the run; the change is the same either way.
TEST_F(FrameworkTest, AnUndoThatWouldBeDroppedIsNotMadeWhereNoOneListens) {
  PassingAspect aspect;
  struct Row {
    const char* name;
    bool inTransaction, createdInStep, observe, aspect;
    DbObj* madeNode;  // the invoker capturing the run collects for this node's making
    bool undoAsked;
  } rows[] = {
      {"made_in_the_open_step", true, true, false, false, nullptr, false},
      {"with_an_observer", true, true, true, false, nullptr, true},
      {"with_an_aspect_action", true, true, false, true, nullptr, true},
      {"not_made_in_the_step", true, false, false, false, nullptr, true},
      {"no_transaction_open", false, true, false, false, nullptr, true},
      {"being_made_by_an_allocator", false, false, false, false, obj, false},
      {"another_node_being_made", false, false, false, false, db, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    journal.clear();
    obj->setObjType(ApiObjType::kDefaultObjectType);
    if (r.observe) KvExObserverMgr::the().addObserverForAll(&observer);
    if (r.aspect) markAspects.add(&aspect);
    if (r.inTransaction) tm.begin();
    obj->setCreatedInOpenStep(r.createdInStep);
    KvExNestedInvoker invoker;
    invoker.setMadeNode(r.madeNode);
    if (r.madeNode) tm.pushCapture(&invoker);
    EXPECT_TRUE(SetMark(*obj, 77).execute());
    if (r.madeNode) tm.popCapture();
    EXPECT_EQ(obj->objType(), 77);
    EXPECT_EQ(journal.size(), r.undoAsked ? 1u : 0u);
    obj->setCreatedInOpenStep(false);
    if (r.inTransaction) tm.commit();
    markAspects.remove(&aspect);
    KvExObserverMgr::the().removeObserver(&observer);
    tm.clear();
  }
}

}  // namespace
