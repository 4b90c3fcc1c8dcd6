/*
 * Switches an object between persistent and transient behaviour and checks the outcome, the undo
 * action chosen, the notifications and the refusals. Tag 0 is the persistent behaviour, 1 the
 * transient one and 2 the one that Undo::BackToNew returns to. The table test takes each
 * combination of switch, starting tag and approval through execute and, where a step was recorded,
 * through undo and redo. The transaction and observer managers are shared by the whole process, so
 * the fixture clears the history around each test and removes its observer afterwards.
 */
#include <kestrelmodel/Modify/KvObjSetAsBehavior.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjSetAsPersistent.h>
#include <kestrelmodel/Modify/KvObjSetAsTransient.h>
#include <kestrelmodel/Modify/KvObjSetDisplayName.h>

namespace {

// Records what it hears; `whileTold` runs inside each rename notification.
struct Observer : ApiBaseObserverAct {
  struct Heard {
    std::string op;
    ApiId id;
    // Holds -1 when the notification came without data.
    int dataType;
    bool plainData;  // the data is exactly ApiObjObserverDefaultData
  };
  std::vector<Heard> heard;
  std::function<void()> whileTold;

  // Records first and calls back second, so whatever the callback sets off is listed after the
  // notification that caused it. It returns true in every case, so this observer never refuses a
  // change.
  bool note(const char* op, const ApiId& id, ApiObjObserverData* d) {
    // typeid looks at the dynamic type, so data of a derived class does not count as plain. The
    // null test has to come first, because typeid on a dereferenced null pointer throws.
    heard.push_back({op, id, d ? d->type() : -1, d && typeid(*d) == typeid(ApiObjObserverDefaultData)});
    // Just renames trigger the callback. A switch made inside it is noted as "persistent" or
    // "transient" and therefore does not call it again.
    if (whileTold && std::string(op) == "name") whileTold();
    return true;
  }
  bool objSetAsPersistent(const ApiId& id, ApiObjObserverData* d) override { return note("persistent", id, d); }
  bool objSetAsTransient(const ApiId& id, ApiObjObserverData* d) override { return note("transient", id, d); }
  bool objSetDisplayName(const ApiId& id, ApiObjObserverData* d) override { return note("name", id, d); }
};

class SetAsBehaviorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvInit();
    apiErr.setSilent(true);
    apiErr.clear();
    tm.clear();
    obj = static_cast<KvObj*>(DbNodeFactory::the().create(KvObj::kType));
    ASSERT_TRUE(db->addChild(obj));
  }
  void TearDown() override {
    // The observer is a fixture member known to a process-wide manager, so it is taken out here,
    // also in tests that never added it.
    KvExObserverMgr::the().removeObserver(&observer);
    // Clears the history while `mgr` and its database are still alive; the members are destroyed
    // after TearDown.
    tm.clear();
    apiErr.clear();
  }
  // The object must already have a behaviour: the pointer is used without a null check.
  ApiObjBehaviorTag tag() const { return obj->getBehavior()->tag(); }
  // A failed ASSERT_TRUE ends this helper but not the test that called it, which goes on with the
  // old behaviour.
  void setTag(ApiObjBehaviorTag t) { ASSERT_TRUE(KvExNodeBehaviorMgr::the().setNodeBehavior(t, *obj)); }

  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  DbDatabaseMgr mgr;
  // Initialised from `mgr`, so it has to stay declared after it: members are built in declaration
  // order.
  DbDatabase* db = mgr.createDatabase();
  KvObj* obj = nullptr;
  Observer observer;
};

// The undo actions a switch can choose. Null means there was nothing to change, the next two are
// the opposite switch, and BackToNew restores the earlier behaviour through KvExSetNodeBehavior.
enum class Undo { Null, ToTransient, ToPersistent, BackToNew };

struct SwitchCase {
  const char* name;
  bool toPersistent;
  ApiObjBehaviorTag start;
  bool approved;  // the object's type lets the switch through
  Undo undo;      // the undo action chosen (when approved)
};

// Every starting behaviour, both switches, both approval answers. Types: 1
// passes both approvals, 26 is refused persistence, 0 is refused transience.
const SwitchCase kSwitchCases[] = {
    {"persistent_from_0", true, 0, true, Undo::Null},
    {"persistent_from_1", true, 1, true, Undo::ToTransient},
    {"persistent_from_2", true, 2, true, Undo::BackToNew},
    {"transient_from_0", false, 0, true, Undo::ToPersistent},
    {"transient_from_1", false, 1, true, Undo::Null},
    {"transient_from_2", false, 2, true, Undo::BackToNew},
    {"persistent_refused_from_0", true, 0, false, Undo::Null},
    {"persistent_refused_from_1", true, 1, false, Undo::Null},
    {"persistent_refused_from_2", true, 2, false, Undo::Null},
    {"transient_refused_from_0", false, 0, false, Undo::Null},
    {"transient_refused_from_1", false, 1, false, Undo::Null},
    {"transient_refused_from_2", false, 2, false, Undo::Null},
};

class SwitchTable : public SetAsBehaviorTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchTable, SetsTheBehaviourAndUndoesByTheTable) {
  const SwitchCase& c = GetParam();
  obj->setObjType(c.approved ? 1 : (c.toPersistent ? 26 : 0));
  setTag(c.start);
  ApiObjBehaviorTag target = c.toPersistent ? 0 : 1;

  // The undo action is chosen from the behaviour before the switch.
  {
    // Both actions are built but neither is executed, so the object still has its starting
    // behaviour when the undo action is chosen.
    KvObjSetAsPersistent p(*obj);
    KvObjSetAsTransient t(*obj);
    KvExAction& a = c.toPersistent ? static_cast<KvExAction&>(p) : static_cast<KvExAction&>(t);
    RTAutoPtr<KvExAction> undo = a.createUndoAction();
    // A refused case must also return an action and not an empty pointer; its class is checked for
    // approved cases alone.
    ASSERT_TRUE(undo);
    EXPECT_EQ(&undo->object(), obj);
    if (c.approved) {
      switch (c.undo) {
        case Undo::Null: EXPECT_EQ(typeid(*undo), typeid(KvExNullAction)); break;
        case Undo::ToTransient: EXPECT_EQ(typeid(*undo), typeid(KvObjSetAsTransient)); break;
        case Undo::ToPersistent: EXPECT_EQ(typeid(*undo), typeid(KvObjSetAsPersistent)); break;
        case Undo::BackToNew: EXPECT_EQ(typeid(*undo), typeid(KvExSetNodeBehavior)); break;
      }
    }
  }

  // Taken before the switch, so the lookups after undo and redo prove that the same object can
  // still be found under the same id.
  ApiId id = obj->apiId();
  size_t stepsBefore = tm.undoCount();
  bool ok = c.toPersistent ? KvObjSetAsPersistent(*obj).execute() : KvObjSetAsTransient(*obj).execute();
  if (!c.approved) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(tag(), c.start) << "a refused switch leaves the behaviour";
    EXPECT_EQ(tm.undoCount(), stepsBefore);
    return;
  }
  ASSERT_TRUE(ok);
  EXPECT_EQ(tag(), target);
  EXPECT_EQ(obj->mayBeWritten(), c.toPersistent) << "a transient object is never written";

  // The object was already in the target state, as in persistent_from_0: execute succeeds but
  // records no step, so there is nothing to undo or redo.
  if (c.undo == Undo::Null) {
    EXPECT_EQ(tm.undoCount(), stepsBefore) << "nothing to undo leaves no step";
    return;
  }
  ASSERT_EQ(tm.undoCount(), stepsBefore + 1);
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, id), obj) << "undoing a switch never deletes the object";
  if (c.undo == Undo::BackToNew) {
    // Compares addresses and not just tags, so an equivalent behaviour object would not pass.
    EXPECT_EQ(obj->getBehavior(), &KvExNodeBehaviorMgr::the().getBehavior(2)) << "the very behaviour it had";
  } else {
    // For example, persistent_from_1 goes from 1 to 0 and back to 1, while transient_from_0 goes
    // from 0 to 1 and back to 0.
    EXPECT_EQ(tag(), c.undo == Undo::ToTransient ? 1 : 0) << "back by the persistence flag";
  }
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, id), obj);
  EXPECT_EQ(tag(), target);
}

// The case names become part of the test names, so they must be unique and use just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllStarts, SwitchTable, ::testing::ValuesIn(kSwitchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetAsBehaviorTest, GetBehaviorIsTheTargetWhateverTheObjectHas) {
  for (ApiObjBehaviorTag start : {0, 1, 2}) {
    SCOPED_TRACE(start);
    // The start must not matter: from 0, 1 and 2 alike, the persistent action answers with
    // behaviour 0 and the transient one with behaviour 1.
    setTag(start);
    KvObjSetAsPersistent p(*obj);
    KvObjSetAsTransient t(*obj);
    EXPECT_EQ(static_cast<KvExAction&>(p).getBehavior(), &KvExNodeBehaviorMgr::the().getBehavior(0));
    EXPECT_EQ(static_cast<KvExAction&>(t).getBehavior(), &KvExNodeBehaviorMgr::the().getBehavior(1));
  }
}

TEST_F(SetAsBehaviorTest, ObserversHearOfEachSwitchWithData16And17) {
  KvExObserverMgr::the().addObserverForAll(&observer);
  ASSERT_TRUE(KvObjSetAsTransient(*obj).execute());
  ASSERT_TRUE(KvObjSetAsPersistent(*obj).execute());
  ASSERT_EQ(observer.heard.size(), 2u);
  EXPECT_EQ(observer.heard[0].op, "transient");
  EXPECT_EQ(observer.heard[0].dataType, 17);
  EXPECT_EQ(observer.heard[1].op, "persistent");
  EXPECT_EQ(observer.heard[1].dataType, 16);
  for (const auto& h : observer.heard) {
    EXPECT_EQ(h.id, obj->apiId());
    EXPECT_TRUE(h.plainData) << "the data carries nothing beyond its type";
  }
  // A refused switch is told to no one.
  obj->setObjType(0);
  // Type 0 is refused transience. The count stays at 2, so approval is settled before observers
  // are told.
  EXPECT_FALSE(KvObjSetAsTransient(*obj).execute());
  EXPECT_EQ(observer.heard.size(), 2u);
}

TEST_F(SetAsBehaviorTest, RefusedWhileObserversHearOfAnUndo) {
  ASSERT_TRUE(KvObjSetDisplayName(*obj, L"Before").execute());
  ASSERT_TRUE(KvObjSetDisplayName(*obj, L"After").execute());
  // Starts transient, so a switch to persistent that slipped through would show as tag 0.
  setTag(1);
  // `answered` starts true, so a false can come only from the refused execute; `ranInside` rules
  // out that the callback never ran.
  bool ranInside = false, answered = true;
  observer.whileTold = [&] {
    ranInside = true;
    answered = KvObjSetAsPersistent(*obj).execute();
  };
  // Added after both renames, so the first "name" this observer hears comes from the undo below.
  KvExObserverMgr::the().addObserver(&observer, obj->apiId());
  apiErr.clear();
  ASSERT_TRUE(tm.undo());
  ASSERT_TRUE(ranInside);
  EXPECT_FALSE(answered);
  EXPECT_EQ(tag(), 1) << "the refused switch changed nothing";
  ASSERT_EQ(apiErr.reports().size(), 1u);
  const ApiErrReport& r = apiErr.reports()[0];
  EXPECT_EQ(r.code, "APIFUNCKV_ACTION_IN_UNDO_OBSERVER");
  EXPECT_EQ(r.file, "src\\Modify\\KvObjSetAsBehavior");
  EXPECT_EQ(r.function, "KvObjSetAsBehavior::canExecute");
  EXPECT_EQ(r.line, 113);

  // Outside an undo the same observer's switch runs.
  observer.whileTold = [&] { answered = KvObjSetAsPersistent(*obj).execute(); };
  ASSERT_TRUE(KvObjSetDisplayName(*obj, L"Again").execute());
  // The same call from inside a notification now succeeds: the refusal depends on an undo being
  // under way, not on being called by an observer.
  EXPECT_TRUE(answered);
  EXPECT_EQ(tag(), 0);
  EXPECT_EQ(apiErr.reports().size(), 1u);
}

TEST_F(SetAsBehaviorTest, OnlyPersistentBehavioursAreWritten) {
  for (ApiObjBehaviorTag t : {0, 1, 2}) {
    setTag(t);
    // Tag 2 counts as writable just as tag 0 does; the transient tag 1 alone gives false.
    EXPECT_EQ(obj->mayBeWritten(), t != 1) << "tag " << t;
  }
}

}  // namespace
