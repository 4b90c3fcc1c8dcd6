/*
 * Runs an ApiPseudoAction through KvObjExecuteAppPseudoAction and checks what observers hear, what
 * the history keeps and when the pseudo actions end. A run asks the caller's action for its undo
 * for observers and for a clone, sends a first notification, lets the caller's action act and
 * sends a second one. The notifications are KvObjExecuteAppPseudoActionObserver actions, which
 * change nothing themselves but, given an undo, leave a step that tells observers again on undo
 * and redo. The later tests take that observer action alone and follow its clones by serial.
 */
#include <kestrelmodel/Modify/KvObjExecuteAppPseudoAction.h>

#include <kestrelmodel/host/ApiBaseKv/ApiPseudoDefaultUndoAction.h>
#include <kestrelmodel/Modify/KvObjExecuteAppPseudoActionObserver.h>
#include <kestrelmodel/Modify/KvObjSetDescription.h>
#include "src/Modify/AppActionTestSupport.h"

namespace {

using namespace apptest;

// Sets its object's description to "changed", directly or through
// KvObjSetDescription (viaFramework). Observers hear objSetDescription with
// its name; its undo for observers is a pseudo action named "un" + name
// (whose own undo for observers bears the name again). Journals the calls
// made on it with its serial.
class Pseudo : public ApiPseudoAction, public Counted {
 public:
  // undoName is built from the member name, not from n, which has been moved from by then. This
  // relies on name being declared before undoName, as members are initialised in the order of
  // declaration.
  Pseudo(DbDatabaseMgr& mgr, std::string n) : name(std::move(n)), undoName("un" + name), mgr_(mgr) {}
  Pseudo(const Pseudo& o)
      : ApiPseudoAction(o),
        Counted(o),
        name(o.name),
        undoName(o.undoName),
        hasUndo(o.hasUndo),
        failAct(o.failAct),
        viaFramework(o.viaFramework),
        clonesToNothing(o.clonesToNothing),
        mode(o.mode),
        mgr_(o.mgr_) {}

  std::string name, undoName;
  bool hasUndo = true;
  bool failAct = false;
  bool viaFramework = false;
  bool clonesToNothing = false;
  ObserverExecutionMode mode = kObserversImmediate;

  // A direct change goes unnoticed by observers and the history, so undo does not take it back.
  // With viaFramework the nested action notifies observers itself and adds its own undo to the
  // step.
  bool act(ApiId id) override {
    journal.push_back("act " + tag(serial));
    KvObj* o = kvObjOf(mgr_, id);
    if (!o || failAct) return false;
    if (viaFramework) return KvObjSetDescription(*o, L"changed").execute();
    o->setDescription(L"changed");
    return true;
  }
  // The call is journalled under the serial of the action being cloned; the clone gets the next
  // serial. An empty pointer stands for an action that cannot be cloned.
  RTAutoPtr<ApiPseudoAction> clone() const override {
    journal.push_back("clone " + tag(serial));
    return RTAutoPtr<ApiPseudoAction>(clonesToNothing ? nullptr : new Pseudo(*this));
  }
  // Swapping the names makes the answer its own inverse: "P" with "unP" becomes "unP" with "P",
  // and asking that one gives "P" again.
  RTAutoPtr<ApiPseudoAction> undoActionForObserver() const override {
    journal.push_back("undoForObserver " + tag(serial));
    if (!hasUndo) return RTAutoPtr<ApiPseudoAction>();
    auto* u = new Pseudo(*this);
    std::swap(u->name, u->undoName);
    return RTAutoPtr<ApiPseudoAction>(u);
  }
  RTAutoPtr<ApiObjObserverData> observerData(ApiId) const override {
    return RTAutoPtr<ApiObjObserverData>(new TextData(name));
  }
  bool executeOneObserver(ApiId id, ApiBaseObserverAct* observer) override {
    RTAutoPtr<ApiObjObserverData> d = observerData(id);
    return observer->objSetDescription(id, d.get());
  }
  ObserverExecutionMode nestedObserversExecutionMode() const override { return mode; }

 private:
  DbDatabaseMgr& mgr_;
};

// The name of a test pseudo action, "default undo of <name>" for the
// library's default undo, "-" for none.
std::string nameOf(const ApiPseudoAction* p) {
  if (!p) return "-";
  if (auto* t = dynamic_cast<const Pseudo*>(p)) return t->name;
  if (auto* d = dynamic_cast<const ApiPseudoDefaultUndoAction*>(p)) return "default undo of " + nameOf(d->undone());
  return "?";
}
// Test actions are numbered from 1, so 0 stands for null or for an action of another class.
int serialOf(const ApiPseudoAction* p) {
  auto* t = dynamic_cast<const Pseudo*>(p);
  return t ? t->serial : 0;
}

class PseudoActionTest : public AppActionFixture {
 protected:
  // The calls journalled for the caller's pseudo action (serial 1).
  static std::vector<std::string> callsOnCallers() {
    // Matching the ending " #1", with its space, keeps serials such as #11 out. The size check
    // comes first because the start position is the length minus 3, which would wrap around for a
    // shorter entry.
    std::vector<std::string> v;
    for (const auto& j : journal)
      if (j.size() > 3 && j.compare(j.size() - 3, 3, " #1") == 0) v.push_back(j);
    return v;
  }
};

// The counts follow from the steps reached. With an undo there are P, U, C and a clone in each of
// the two default undos, which makes 5; each notification that runs adds 2 clones for its undo
// action. A complete run gives 9 and a failing act 7. A refused first notification gives 9 again,
// because taking it back runs its undo action, which makes 2 clones for an undo of its own.
TEST_F(PseudoActionTest, WhatObserversHearAndWhichPseudoActionsLive) {
  const std::vector<std::string> all = {"undoForObserver #1", "clone #1", "act #1"};
  const std::vector<std::string> noAct = {"undoForObserver #1", "clone #1"};
  const struct {
    const char* name;
    bool hasUndo, refuse, failAct;
    bool result;
    std::vector<std::string> heard;
    std::vector<std::string> calls;
    const char* description;
    size_t undoSteps;
    int made;                 // pseudo actions made, the caller's included
    size_t keptByTheHistory;  // clones owned by the undo actions the framework keeps
  } cases[] = {
      // The undo U, the clone C, a default undo of each (holding a clone of
      // U and of C), and the two notifications' undo actions (two clones each).
      {"with an undo for the observer", true, false, false, true, {"modified -", "description P"}, all, "changed", 1, 9, 4},
      // Only C: the first notification holds nothing, the second no undo.
      {"without an undo for the observer", false, false, false, true, {"description P"}, all, "changed", 0, 2, 0},
      // The refused first notification is taken back (observers hear U) and
      // the pseudo action does not act.
      {"first notification refused", true, true, false, false, {"modified -", "description unP"}, noAct, "start", 0, 9, 0},
      // Without U the first notification tells no one; the second is refused
      // after the pseudo action acted, and nothing takes that back.
      {"second notification refused", false, true, false, false, {"description P"}, all, "changed", 0, 2, 0},
      // The first notification stays with the framework, with its undo.
      {"failing act", true, false, true, false, {"modified -"}, all, "start", 1, 7, 2},
      {"failing act without an undo", false, false, true, false, {}, all, "start", 0, 2, 0},
  };
  // The inner block ends the caller's action before the next row resets the count, so no end is
  // booked under the wrong row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tm.clear();
    obj->setDescription(L"start");
    observer.heard.clear();
    observer.refuse = c.refuse;
    journal.clear();
    Lives::reset();
    {
      Pseudo p(mgr, "P");  // #1, the caller's
      p.hasUndo = c.hasUndo;
      p.failAct = c.failAct;
      tm.begin();
      EXPECT_EQ(KvObjExecuteAppPseudoAction(*obj, &p).execute(), c.result);
      ASSERT_TRUE(tm.commit());
      EXPECT_EQ(observer.heard, c.heard);
      EXPECT_EQ(callsOnCallers(), c.calls) << "in this order, act only after the first notification";
      EXPECT_EQ(description(), c.description);
      EXPECT_EQ(tm.undoCount(), c.undoSteps);
      // Serials are handed out in sequence from the reset on, so the last one equals the number of
      // actions made.
      EXPECT_EQ(Lives::next, c.made);
      // The extra one is the caller's action, which is still in scope.
      EXPECT_EQ(Lives::alive().size(), c.keptByTheHistory + 1);
      // Clearing must come before the check, since the clones in the history would otherwise count
      // as not ended.
      tm.clear();
      EXPECT_TRUE(Lives::eachEndedOnceExcept({p.serial})) << "each one deleted once, the caller's never";
    }
  }
  observer.refuse = false;
}

// The first notification carries a default undo, heard as "modified -", with U as its undo; the
// second carries the clone of P, with a default undo. Undo runs the step backwards: the second
// notification's undo says "modified -", the description goes back, and the first one's undo says
// "unP". Redo reverses that again, which restores the first order.
TEST_F(PseudoActionTest, UndoAndRedoTellTheUndoForTheObserverAndTheActionAgain) {
  Pseudo p(mgr, "P");
  p.viaFramework = true;  // the real change is a framework action, undone with the step
  tm.begin();
  ASSERT_TRUE(KvObjExecuteAppPseudoAction(*obj, &p).execute());
  ASSERT_TRUE(tm.commit());
  EXPECT_EQ(observer.heard, (std::vector<std::string>{"modified -", "description old:start", "description P"}));
  observer.heard.clear();
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(description(), "start");
  EXPECT_EQ(observer.heard, (std::vector<std::string>{"modified - (undo/redo)", "description old:changed (undo/redo)",
                                                      "description unP (undo/redo)"}));
  observer.heard.clear();
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(description(), "changed");
  EXPECT_EQ(observer.heard, (std::vector<std::string>{"modified - (undo/redo)", "description old:start (undo/redo)",
                                                      "description P (undo/redo)"}));
  tm.clear();
  EXPECT_TRUE(Lives::eachEndedOnceExcept({p.serial}));
}

TEST_F(PseudoActionTest, TheCallersPseudoActionIsNeverHandedOver) {
  Pseudo p(mgr, "P");
  KvObjExecuteAppPseudoAction run(*obj, &p);
  KvObjExecuteAppPseudoAction copy(run);
  ASSERT_TRUE(run.execute());
  ASSERT_TRUE(copy.execute()) << "the copy runs the same pseudo action, with fresh clones";
  EXPECT_EQ(callsOnCallers(), (std::vector<std::string>{"undoForObserver #1", "clone #1", "act #1", "undoForObserver #1",
                                                        "clone #1", "act #1"}));
  // Two runs with two notifications each make 4; the direct change made by act adds no step.
  EXPECT_EQ(tm.undoCount(), 4u) << "outside a transaction each notification is a step of its own";
  tm.clear();
  EXPECT_TRUE(Lives::eachEndedOnceExcept({p.serial}));
}

// The two failures differ in how far they get: a null pointer is reported before anything is made,
// whereas a failed clone comes after the undo for the observer exists. That undo, #2, has to end
// with the run.
TEST_F(PseudoActionTest, NoPseudoActionOrNoCloneDoesNothing) {
  EXPECT_FALSE(KvObjExecuteAppPseudoAction(*obj, nullptr).execute());
  EXPECT_EQ(reportCodes(), (std::vector<std::string>{"APIFUNCKV_NULL_PSEUDO_ACTION"}));

  apiErr.clear();
  Pseudo p(mgr, "P");
  p.clonesToNothing = true;
  EXPECT_FALSE(KvObjExecuteAppPseudoAction(*obj, &p).execute());
  EXPECT_EQ(reportCodes(), (std::vector<std::string>{"APIFUNCKV_PSEUDO_ACTION_NOT_CLONED"}));
  EXPECT_EQ(callsOnCallers(), (std::vector<std::string>{"undoForObserver #1", "clone #1"})) << "never acts";
  EXPECT_TRUE(observer.heard.empty());
  EXPECT_EQ(tm.undoCount(), 0u);
  EXPECT_TRUE(Lives::eachEndedOnceExcept({p.serial})) << "the undo for the observer made first is not leaked";
}

// KvObjExecuteAppPseudoActionObserver on its own.
using PseudoObserverTest = PseudoActionTest;

// Serials trace the swap. The undo clones #2 into #3 as its action and #1 into #4 as its undo; its
// own undo then clones #4 into #5 and #3 into #6, so "P" is in front again.
TEST_F(PseudoObserverTest, UndoSwapsThePseudoActionsAndTheUndoOfTheUndoSwapsThemBack) {
  auto* p = new Pseudo(mgr, "P");  // #1
  auto* u = new Pseudo(mgr, "U");  // #2
  RTAutoPtr<KvExAction> undo;
  RTAutoPtr<KvExAction> redo;
  {
    KvObjExecuteAppPseudoActionObserver o(*obj, RTAutoPtr<ApiPseudoAction>(p), RTAutoPtr<ApiPseudoAction>(u));
    EXPECT_TRUE(o.act());
    EXPECT_EQ(description(), "start") << "act changes nothing";
    undo = o.createUndoAction();
    auto* uo = dynamic_cast<KvObjExecuteAppPseudoActionObserver*>(undo.get());
    ASSERT_NE(uo, nullptr);
    EXPECT_EQ(nameOf(uo->pseudoAction()), "U");
    EXPECT_EQ(nameOf(uo->undoPseudoAction()), "P");
    EXPECT_EQ(journal, (std::vector<std::string>{"clone #2", "clone #1"}));
    EXPECT_EQ(serialOf(uo->pseudoAction()), 3) << "fresh clones";
    EXPECT_EQ(serialOf(uo->undoPseudoAction()), 4);
    // Made while the first undo still exists, yet used after both predecessors are gone, which
    // works because it holds clones and not shared pointers.
    redo = uo->createUndoAction();
  }
  EXPECT_EQ(Lives::endOrder, (std::vector<int>{2, 1})) << "the observer action deletes what it owns, the undo first";
  // Ends #3 and #4 before the redo action is looked at.
  undo.reset();
  auto* ro = dynamic_cast<KvObjExecuteAppPseudoActionObserver*>(redo.get());
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(nameOf(ro->pseudoAction()), "P") << "a clone of a clone of the first pseudo action";
  EXPECT_EQ(nameOf(ro->undoPseudoAction()), "U");
  EXPECT_EQ(serialOf(ro->pseudoAction()), 5);
  EXPECT_TRUE(ro->execute()) << "it depends on none of the actions it came from";
  EXPECT_EQ(observer.heard, (std::vector<std::string>{"description P"}));
  redo.reset();
  // The run above left an undo action with two more clones in the history. No action here belongs
  // to a caller, so the list of exceptions below is empty.
  tm.clear();
  EXPECT_TRUE(Lives::eachEndedOnceExcept({}));
}

// The constructor taking a plain pointer leaves p with the caller. It clones #1 into #2 and asks
// #2, not p, for the undo, so both pseudo actions it holds are its own.
TEST_F(PseudoObserverTest, OnePointerConstructorOwnsACloneAndItsUndo) {
  Pseudo p(mgr, "P");  // #1
  {
    KvObjExecuteAppPseudoActionObserver o(*obj, &p);
    EXPECT_EQ(journal, (std::vector<std::string>{"clone #1", "undoForObserver #2"})) << "the clone is asked for the undo";
    EXPECT_EQ(serialOf(o.pseudoAction()), 2);
    EXPECT_EQ(nameOf(o.undoPseudoAction()), "unP");
    ASSERT_TRUE(o.execute());
  }
  EXPECT_EQ(observer.heard, (std::vector<std::string>{"description P"}));
  EXPECT_EQ(tm.undoCount(), 1u);
  tm.clear();
  EXPECT_TRUE(Lives::eachEndedOnceExcept({p.serial}));
}

// Having nothing to tell counts as success: a run returns true, hears no refusal and adds no undo
// step. This is what lets KvObjExecuteAppPseudoAction go on when there is no undo for the
// observer.
TEST_F(PseudoObserverTest, WithoutAPseudoActionItTellsNoOne) {
  KvObjExecuteAppPseudoActionObserver none(*obj, nullptr);
  KvObjExecuteAppPseudoActionObserver empty(*obj, RTAutoPtr<ApiPseudoAction>(), RTAutoPtr<ApiPseudoAction>());
  for (KvObjExecuteAppPseudoActionObserver* o : {&none, &empty}) {
    EXPECT_TRUE(o->executeOneObserver(&observer));
    EXPECT_FALSE(o->observerData());
    EXPECT_FALSE(o->createUndoAction());
    EXPECT_TRUE(o->execute());
  }
  EXPECT_TRUE(observer.heard.empty());
  EXPECT_EQ(tm.undoCount(), 0u);
}

// The notification is still sent; what is missing is the step in the history, since there would be
// nothing to tell on undo.
TEST_F(PseudoObserverTest, WithoutAnUndoPseudoActionItHasNoUndo) {
  KvObjExecuteAppPseudoActionObserver o(*obj, RTAutoPtr<ApiPseudoAction>(new Pseudo(mgr, "P")),
                                        RTAutoPtr<ApiPseudoAction>());
  EXPECT_FALSE(o.createUndoAction());
  RTAutoPtr<ApiObjObserverData> d = o.observerData();
  ASSERT_NE(dynamic_cast<TextData*>(d.get()), nullptr);
  EXPECT_EQ(static_cast<TextData*>(d.get())->text, "P");
  EXPECT_TRUE(o.execute());
  EXPECT_EQ(tm.undoCount(), 0u);
}

// Unlike KvObjExecuteAppAction, this action does not let the application's mode choose the
// executer, so even an action set to ignored or delayed yields the immediate one.
TEST_F(PseudoObserverTest, ObserversAreToldAtOnceWhateverThePseudoActionsMode) {
  for (auto mode : {ApiBaseAction::kObserversImmediate, ApiBaseAction::kObserversIgnored,
                    ApiBaseAction::kObserversDelayed}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto* p = new Pseudo(mgr, "P");
    p->mode = mode;
    KvObjExecuteAppPseudoActionObserver o(*obj, RTAutoPtr<ApiPseudoAction>(p), RTAutoPtr<ApiPseudoAction>());
    KvExObserverBaseExecuter* e = o.nestedObserversExecuter();
    EXPECT_NE(dynamic_cast<KvExObserverImmediateExecuter*>(e), nullptr);
    EXPECT_EQ(o.nestedObserversExecuter(), e);
    EXPECT_EQ(&o.aspectActionTypeList(), &KvExAspectActionsMap::the().emptyList);
  }
}

TEST_F(PseudoObserverTest, ACopyTakesThePseudoActionsOver) {
  auto* p = new Pseudo(mgr, "P");
  auto* u = new Pseudo(mgr, "U");
  {
    // Held by pointer so that the source can be ended while the copy lives on; two locals would
    // end in the opposite order.
    auto source = std::make_unique<KvObjExecuteAppPseudoActionObserver>(*obj, RTAutoPtr<ApiPseudoAction>(p),
                                                                         RTAutoPtr<ApiPseudoAction>(u));
    KvObjExecuteAppPseudoActionObserver copy(*source);
    source.reset();
    EXPECT_TRUE(Lives::ended.empty()) << "the source no longer owns them";
    // The same addresses, so copying hands over the pseudo actions themselves and makes no clones.
    // They end once, with the copy.
    EXPECT_EQ(copy.pseudoAction(), p);
    EXPECT_EQ(copy.undoPseudoAction(), u);
  }
  EXPECT_TRUE(Lives::eachEndedOnceExcept({}));
}

}  // namespace
