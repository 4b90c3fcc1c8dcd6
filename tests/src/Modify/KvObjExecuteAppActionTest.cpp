/*
 * Runs an application's ApiAction through KvObjExecuteAppAction and KvObjUndoAppAction and checks
 * three records: the journal of calls on the action, what the observer heard, and which action
 * objects have ended. A run asks the application action for its undo, lets it act, and has it tell
 * the observers as its mode demands. The undo is wrapped in a KvObjUndoAppAction that goes through
 * the same steps when run, so undo and redo form a chain. The serials in the journal show which
 * link of the chain was called.
 */
#include <kestrelmodel/Modify/KvObjExecuteAppAction.h>

#include <functional>

#include <kestrelmodel/Modify/KvObjUndoAppAction.h>
#include "src/Modify/AppActionTestSupport.h"

namespace {

using namespace apptest;
using Mode = ApiBaseAction::ObserverExecutionMode;

// Sets its object's description to `text`; its undo is another one carrying
// the description the object had when the undo was asked for. Journals every
// call with its serial.
class SetDescApp : public ApiAction, public Counted {
 public:
  SetDescApp(DbDatabaseMgr& mgr, std::string t) : text(std::move(t)), mgr_(mgr) {}
  // A copy is a new Counted object with a serial of its own, which is how the journal tells an
  // undo action from the one it was copied from. The switches come along, so an undo action can
  // itself be undone and answers with the same observer mode.
  SetDescApp(const SetDescApp& o)
      : ApiAction(o), Counted(o), text(o.text), mode(o.mode), hasUndo(o.hasUndo), failAct(o.failAct), mgr_(o.mgr_) {}

  std::string text;
  Mode mode = kObserversImmediate;
  bool hasUndo = true;
  bool failAct = false;

  // Fails before touching the description, so false means that nothing was changed. The journal
  // entry comes first and therefore records a failing call as well.
  bool act(ApiId id) override {
    journal.push_back("act " + tag(serial) + " " + text);
    KvObj* o = kvObjOf(mgr_, id);
    if (!o || failAct) return false;
    o->setDescription(widen(text));
    return true;
  }
  // Must be asked before act, because the copy takes its text from the description as it stands
  // now. With the description at "start" and text "new" the undo carries "start"; asked after act
  // it would carry "new" and restore nothing. An empty pointer means that there is no undo.
  RTAutoPtr<ApiAction> createUndoAction(ApiId id) override {
    journal.push_back("undo? " + tag(serial));
    KvObj* o = kvObjOf(mgr_, id);
    if (!hasUndo || !o) return RTAutoPtr<ApiAction>();
    auto* undo = new SetDescApp(*this);
    undo->text = narrow(o->description());
    return RTAutoPtr<ApiAction>(undo);
  }
  RTAutoPtr<ApiObjObserverData> observerData(ApiId) const override {
    return RTAutoPtr<ApiObjObserverData>(new TextData(text));
  }
  // The data lives for this one call, so the observer must not keep the pointer. Its answer is
  // returned unchanged, which is how a refusal gets back to the running action.
  bool executeOneObserver(ApiId id, ApiBaseObserverAct* observer) override {
    journal.push_back("tell " + tag(serial));
    RTAutoPtr<ApiObjObserverData> d = observerData(id);
    return observer->objSetDescription(id, d.get());
  }
  // Read from the field at the call, so a test can change the mode after the action was handed to
  // a bridge.
  Mode nestedObserversExecutionMode() const override { return mode; }
  bool isNestedAction() const override { return false; }
  bool isCreationAction() const override { return false; }
  bool isPseudoAction() const override { return false; }

 private:
  DbDatabaseMgr& mgr_;
};

// Runs `inside` as its act; tells no observer of its own.
class Outer : public KvExAction {
 public:
  Outer(DbObj& o, std::function<void()> inside) : KvExAction(o), inside_(std::move(inside)) {}
  bool act() override {
    inside_();
    return true;
  }
  // Ignoring keeps this action silent, so a count of observer.heard taken around it measures the
  // nested application action alone.
  KvExObserverBaseExecuter* nestedObserversExecuter() override { return &ignoring_; }

 private:
  std::function<void()> inside_;
  KvExObserverIgnoringExecuter ignoring_;
};

using AppActionTest = AppActionFixture;

TEST_F(AppActionTest, UndoAndRedoThroughTheTransactionManagerChainUndoAppActions) {
  SetDescApp app(mgr, "new");  // #1
  tm.begin("describe");
  ASSERT_TRUE(KvObjExecuteAppAction(*obj, &app).execute());
  ASSERT_TRUE(tm.commit());
  EXPECT_EQ(description(), "new");
  EXPECT_EQ(tm.undoCount(), 1u);
  EXPECT_EQ(journal, (std::vector<std::string>{"undo? #1", "act #1 new", "tell #1"})) << "undo asked before act";

  // Each run asks its own application action for the next link: #1 made #2
  // (back to "start"), #2 makes #3 (the redo), #3 makes #4, ...
  const struct {
    bool undo;
    std::vector<std::string> journal;
    const char* description;
  } steps[] = {
      {true, {"undo? #2", "act #2 start", "tell #2"}, "start"},
      {false, {"undo? #3", "act #3 new", "tell #3"}, "new"},
      {true, {"undo? #4", "act #4 start", "tell #4"}, "start"},
  };
  // The journal is emptied per step because a row holds the calls of that step alone;
  // observer.heard keeps growing and is compared as a whole afterwards.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.journal[1]);
    journal.clear();
    ASSERT_TRUE(s.undo ? tm.undo() : tm.redo());
    EXPECT_EQ(journal, s.journal);
    EXPECT_EQ(description(), s.description);
  }
  EXPECT_EQ(observer.heard, (std::vector<std::string>{"description new", "description start (undo/redo)",
                                                      "description new (undo/redo)", "description start (undo/redo)"}));
  // #2, #3 and #4 have run and ended. #4 made #5 before it acted, and #5 waits in the history
  // until the clear below.
  EXPECT_EQ(Lives::alive(), (std::vector<int>{1, 5})) << "the caller's action and the redo step's; the rest ended";
  tm.clear();
  EXPECT_TRUE(Lives::eachEndedOnceExcept({1})) << "the caller's application action is never deleted";
}

// Nothing is executed here, so both undo actions carry "start". #1 makes #2 and #2 makes #3: the
// undo bridge must pass the question to the action it holds, not back to the first one.
TEST_F(AppActionTest, TheUndoOfAnUndoIsAgainAnUndoAppAction) {
  SetDescApp app(mgr, "new");
  KvObjExecuteAppAction run(*obj, &app);
  RTAutoPtr<KvExAction> undo = run.createUndoAction();
  auto* undoAction = dynamic_cast<KvObjUndoAppAction*>(undo.get());
  ASSERT_NE(undoAction, nullptr);
  EXPECT_TRUE(undo.owns());
  EXPECT_EQ(&undoAction->object(), obj);
  RTAutoPtr<KvExAction> redo = undoAction->createUndoAction();
  ASSERT_NE(dynamic_cast<KvObjUndoAppAction*>(redo.get()), nullptr);
  EXPECT_EQ(journal, (std::vector<std::string>{"undo? #1", "undo? #2"})) << "the undo asks its own application action";
  EXPECT_EQ(description(), "start") << "asking for undo actions changes nothing";
}

TEST_F(AppActionTest, NoUndoOrAFailingActLeavesNoUndoStep) {
  const struct {
    const char* name;
    bool hasUndo, failAct, inTransaction;
    bool result;
    const char* description;
    std::vector<std::string> heard;
  } cases[] = {
      {"no undo, in a transaction", false, false, true, true, "new", {"description new"}},
      {"no undo, a step of its own", false, false, false, true, "new", {"description new"}},
      {"failing act", true, true, true, false, "start", {}},
      {"failing act without undo", false, true, false, false, "start", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The history is cleared before Lives is reset, so that undo actions left from the previous
    // row do not end under the new count. Setting the description directly tells no observer and
    // adds no undo step.
    tm.clear();
    observer.heard.clear();
    obj->setDescription(L"start");
    Lives::reset();
    SetDescApp app(mgr, "new");
    app.hasUndo = c.hasUndo;
    app.failAct = c.failAct;
    KvObjExecuteAppAction run(*obj, &app);
    // This undo is a temporary that ends at once; execute asks again and gets another. With
    // hasUndo true, app is followed by one undo made here and one made in the run, and both must
    // have ended by the last check of the row.
    EXPECT_EQ(static_cast<bool>(run.createUndoAction()), c.hasUndo) << "an application action without undo gives none";
    if (c.inTransaction) tm.begin();
    EXPECT_EQ(run.execute(), c.result) << "act's answer passes through";
    if (c.inTransaction) {
      EXPECT_TRUE(tm.commit());
    }
    EXPECT_EQ(tm.undoCount(), 0u);
    EXPECT_EQ(description(), c.description);
    EXPECT_EQ(observer.heard, c.heard);
    EXPECT_TRUE(Lives::eachEndedOnceExcept({app.serial})) << "undo actions made for a failed run are not kept";
  }
}

TEST_F(AppActionTest, ActReachesTheBoundObjectOnly) {
  auto* other = static_cast<KvObj*>(DbNodeFactory::the().create(KvObj::kType));
  ASSERT_TRUE(db->addChild(other));
  SetDescApp app(mgr, "other");
  ASSERT_TRUE(KvObjExecuteAppAction(*other, &app).execute());
  EXPECT_EQ(narrow(other->description()), "other");
  EXPECT_EQ(description(), "start");
  EXPECT_TRUE(observer.heard.empty()) << "the observer of the first object hears nothing";
  // The other object had an empty description when its undo was asked for, so that is what comes
  // back.
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(narrow(other->description()), "");
}

// The refusal arrives after #1 has acted, so the change is taken back by running #2. That is a
// full run: #2 is asked for its own undo, #3, before it acts, and then tells the observer. Neither
// of them stays in the history.
TEST_F(AppActionTest, ObserverRefusalTakesTheChangeBack) {
  SetDescApp app(mgr, "new");
  observer.refuse = true;
  EXPECT_FALSE(KvObjExecuteAppAction(*obj, &app).execute());
  EXPECT_EQ(description(), "start");
  EXPECT_EQ(observer.heard, (std::vector<std::string>{"description new", "description start"}))
      << "the observer heard the change, so it hears it taken back";
  EXPECT_EQ(journal, (std::vector<std::string>{"undo? #1", "act #1 new", "tell #1", "undo? #2", "act #2 start",
                                               "tell #2"}));
  EXPECT_EQ(tm.undoCount(), 0u);
  EXPECT_TRUE(Lives::eachEndedOnceExcept({1}));
}

TEST_F(AppActionTest, OwnershipOfTheApplicationAction) {
  {
    SetDescApp app(mgr, "kept");
    {
      KvObjExecuteAppAction run(*obj, &app);
      KvObjExecuteAppAction copy(run);
      EXPECT_TRUE(copy.execute()) << "the copy refers to the same application action";
    }
    EXPECT_EQ(Lives::ended.count(app.serial), 0u) << "the bridge leaves the caller's action alive";
    // Entry 0 is the question for the undo, entry 1 the act.
    EXPECT_EQ(journal[1], "act " + tag(app.serial) + " kept");
  }

  auto* owned = new SetDescApp(mgr, "owned");
  // Read now, because the object is deleted further down while its serial is still needed.
  const int s = owned->serial;
  {
    KvObjUndoAppAction undo(*obj, RTAutoPtr<ApiAction>(owned));
    {
      // Copying this bridge moves the ownership, whereas copies of KvObjExecuteAppAction merely
      // share the caller's pointer. The application action therefore ends with the copy although
      // the source is still alive.
      KvObjUndoAppAction copy(undo);
      EXPECT_EQ(Lives::ended.count(s), 0u);
    }
    EXPECT_EQ(Lives::ended[s], 1) << "the copy took the application action over and deleted it";
  }
  EXPECT_EQ(Lives::ended[s], 1) << "the source no longer deletes it";

  // A local variable must not be deleted through a bridge; the false given to RTAutoPtr is what
  // keeps that from happening.
  SetDescApp lent(mgr, "lent");
  { KvObjUndoAppAction undo(*obj, RTAutoPtr<ApiAction>(&lent, false)); }
  EXPECT_EQ(Lives::ended.count(lent.serial), 0u) << "an RTAutoPtr that does not own hands no ownership";
}

TEST_F(AppActionTest, NoApplicationActionFailsCleanly) {
  KvObjExecuteAppAction plain(*obj, nullptr);
  KvObjUndoAppAction undo(*obj, RTAutoPtr<ApiAction>());
  KvObjExecuteAppActionBase* bridges[] = {&plain, &undo};
  for (KvObjExecuteAppActionBase* b : bridges) {
    SCOPED_TRACE(b == &plain ? "KvObjExecuteAppAction" : "KvObjUndoAppAction");
    apiErr.clear();
    // A run also asks for the undo and may ask for the executer, yet the list must hold a single
    // report: a missing application action is reported by act alone.
    EXPECT_FALSE(b->execute());
    ASSERT_EQ(reportCodes(), (std::vector<std::string>{"APIFUNCKV_NULL_APP_ACTION"}));
    EXPECT_EQ(apiErr.reports()[0].function, "KvObjExecuteAppActionBase::act");
    EXPECT_FALSE(b->createUndoAction());
    EXPECT_FALSE(b->observerData());
    EXPECT_NE(dynamic_cast<KvExObserverImmediateExecuter*>(b->nestedObserversExecuter()), nullptr);
    // True means no objection here, not that the observer was told; false would count as a
    // refusal.
    EXPECT_TRUE(b->executeOneObserver(&observer));
  }
  EXPECT_TRUE(observer.heard.empty());
  EXPECT_EQ(tm.undoCount(), 0u);
}

// Addresses are compared, not contents: both bridges must return the shared empty list itself.
TEST_F(AppActionTest, NoAspectActions) {
  SetDescApp app(mgr, "x");
  KvObjExecuteAppAction plain(*obj, &app);
  KvObjUndoAppAction undo(*obj, RTAutoPtr<ApiAction>(new SetDescApp(mgr, "y")));
  EXPECT_EQ(&plain.aspectActionTypeList(), &KvExAspectActionsMap::the().emptyList);
  EXPECT_EQ(&undo.aspectActionTypeList(), &KvExAspectActionsMap::the().emptyList);
}

TEST_F(AppActionTest, ObserverDataComesFromTheApplicationAction) {
  SetDescApp app(mgr, "data");
  KvObjExecuteAppAction run(*obj, &app);
  RTAutoPtr<ApiObjObserverData> d = run.observerData();
  ASSERT_NE(dynamic_cast<TextData*>(d.get()), nullptr);
  EXPECT_EQ(static_cast<TextData*>(d.get())->text, "data");
  EXPECT_TRUE(d.owns());
}

// One row per answer of nestedObserversExecutionMode: the executer chosen, and
// when the registered observer hears of the change.
struct ModeCase {
  const char* name;
  // An int, so that the table can hold values outside the enumeration, such as 7 and -1.
  int mode;
  enum Kind { Immediate, Ignoring, Delaying } kind;
  bool toldInsideOuterAction;  // before the action running it has ended
  bool toldAfterOuterAction;
  bool toldBeforeCommit;  // run inside an open transaction
  bool toldAfterCommit;
  bool reported;  // an unknown mode
};

const ModeCase kModeCases[] = {
    {"0 immediate", 0, ModeCase::Immediate, true, true, true, true, false},
    {"1 ignoring", 1, ModeCase::Ignoring, false, false, false, false, false},
    {"2 delaying", 2, ModeCase::Delaying, false, true, false, true, false},
    {"7 unknown", 7, ModeCase::Immediate, true, true, true, true, true},
    {"-1 unknown", -1, ModeCase::Immediate, true, true, true, true, true},
};

// A null executer matches no kind, since dynamic_cast of a null pointer gives null.
bool isKind(KvExObserverBaseExecuter* e, ModeCase::Kind k) {
  switch (k) {
    case ModeCase::Immediate: return dynamic_cast<KvExObserverImmediateExecuter*>(e) != nullptr;
    case ModeCase::Ignoring: return dynamic_cast<KvExObserverIgnoringExecuter*>(e) != nullptr;
    case ModeCase::Delaying: return dynamic_cast<KvExObserverDelayingExecuter*>(e) != nullptr;
  }
  return false;
}

TEST_F(AppActionTest, EachModeChoosesItsExecuterAndWhenObserversHear) {
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(c.name);
    apiErr.clear();
    observer.heard.clear();
    SetDescApp app(mgr, "new");
    app.mode = static_cast<Mode>(c.mode);  // unknown values included: the enumeration's type is fixed
    KvObjExecuteAppAction run(*obj, &app);
    KvExObserverBaseExecuter* e = run.nestedObserversExecuter();
    EXPECT_TRUE(isKind(e, c.kind));
    EXPECT_EQ(run.nestedObserversExecuter(), e) << "the same member every time";

    // Taken while the act of the outer action is still running, and compared with the count after
    // it has ended. Delaying gives 0 and then 1, immediate 1 and 1, ignoring 0 and 0.
    size_t inside = 0;
    Outer outer(*obj, [&] {
      EXPECT_TRUE(KvObjExecuteAppAction(*obj, &app).execute());
      inside = observer.heard.size();
    });
    ASSERT_TRUE(outer.execute());
    EXPECT_EQ(inside, c.toldInsideOuterAction ? 1u : 0u);
    EXPECT_EQ(observer.heard.size(), c.toldAfterOuterAction ? 1u : 0u);

    observer.heard.clear();
    // The description is already "new" by now and the observer is still told, so a notification
    // does not depend on the text having changed. The open transaction holds a delayed
    // notification back until the commit, as the outer action did above until its end.
    tm.begin();
    EXPECT_TRUE(KvObjExecuteAppAction(*obj, &app).execute());
    EXPECT_EQ(observer.heard.size(), c.toldBeforeCommit ? 1u : 0u);
    ASSERT_TRUE(tm.commit());
    EXPECT_EQ(observer.heard.size(), c.toldAfterCommit ? 1u : 0u);
    if (c.toldAfterCommit) {
      EXPECT_EQ(observer.heard[0], "description new");
    }

    // One report per choice: two asked here, one in each of the two runs.
    if (c.reported) {
      ASSERT_EQ(apiErr.reports().size(), 4u);
      for (const auto& r : apiErr.reports()) {
        EXPECT_EQ(r.code, "APIFUNCKV_UNKNOWN_OBSERVER_MODE");
        EXPECT_EQ(r.function, "KvObjExecuteAppActionBase::nestedObserversExecuter");
        EXPECT_NE(r.detail.find(std::to_string(c.mode)), std::string::npos) << r.detail;
      }
    } else {
      EXPECT_TRUE(apiErr.reports().empty());
    }
  }
}

// The bridge reads the mode through its pointer to app, so a change made after construction
// counts. Going back to immediate must give the pointer seen first, which shows that choosing
// another executer does not replace the earlier one.
TEST_F(AppActionTest, TheExecuterIsChosenAnewAtEveryCall) {
  SetDescApp app(mgr, "x");
  KvObjExecuteAppAction run(*obj, &app);
  app.mode = ApiBaseAction::kObserversImmediate;
  KvExObserverBaseExecuter* immediate = run.nestedObserversExecuter();
  app.mode = ApiBaseAction::kObserversIgnored;
  KvExObserverBaseExecuter* ignoring = run.nestedObserversExecuter();
  app.mode = ApiBaseAction::kObserversDelayed;
  KvExObserverBaseExecuter* delaying = run.nestedObserversExecuter();
  EXPECT_NE(immediate, ignoring);
  EXPECT_NE(ignoring, delaying);
  EXPECT_NE(immediate, delaying);
  app.mode = ApiBaseAction::kObserversImmediate;
  EXPECT_EQ(run.nestedObserversExecuter(), immediate);
  // Sharing the executers would make the copy depend on the source staying alive.
  KvObjExecuteAppAction copy(run);
  EXPECT_NE(copy.nestedObserversExecuter(), immediate) << "a copy has executers of its own";
}

}  // namespace
