/*
 * Runs a nested action supplied by the caller through KvObjExecuteNestedAppAction and checks the
 * call order, the undo step, the chosen behaviour and the way observers are told. NestedApp
 * changes the description from inside the run, so there are two sources of notification: the inner
 * KvObjSetDescription and the nested action's own objModified. NestedApp and AlertListener write
 * to one shared journal in call order, which tests compare whole, count in, or clear before the
 * part they look at. The alert comes first, and a refusal there ends the run before act.
 */
#include <kestrelmodel/Modify/KvObjExecuteNestedAppAction.h>

#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/Modify/KvObjSetDescription.h>
#include "src/Modify/AppActionTestSupport.h"

namespace {

using namespace apptest;
using Mode = ApiBaseAction::ObserverExecutionMode;

// Sets its object's description to `text` through KvObjSetDescription, so the
// framework records the change inside the nested run. Observers hear
// objModified with "nested". Journals its calls.
class NestedApp : public ApiBaseNestedAction, public Counted {
 public:
  NestedApp(DbDatabaseMgr& mgr, std::string t) : text(std::move(t)), mgr_(mgr) {}

  std::string text;
  // Answer given to isCreationAction. While it is false, behaviorTag is not asked, so `tag` has no
  // effect.
  bool creating = false;
  ApiObjBehaviorTag tag = kBehaviorPersistent;
  // Makes act report failure after the description has already changed, so a test can tell a
  // change taken back from one never made.
  bool failAfterChange = false;
  Mode mode = kObserversImmediate;
  // Set this before execute: act journals "act" for this id and "act @other" for a different one,
  // so a wrong id shows up as a journal mismatch.
  ApiId expected;

  // Looks the object up by id and runs a second framework action on it; that inner action is what
  // undo later reverses. A missing object, a failed inner action or failAfterChange gives false,
  // and the outer execute then fails too.
  bool act(ApiId id) override {
    journal.push_back(std::string("act") + (id == expected ? "" : " @other"));
    KvObj* o = kvObjOf(mgr_, id);
    if (!o || !KvObjSetDescription(*o, widen(text)).execute()) return false;
    return !failAfterChange;
  }
  // Builds new data on each call and hands it over in the RTAutoPtr. Its text is what appears in
  // the observer's line "modified nested".
  RTAutoPtr<ApiObjObserverData> observerData(ApiId) const override {
    return RTAutoPtr<ApiObjObserverData>(new TextData("nested"));
  }
  // The local `d` keeps the data alive while objModified runs. The observer's answer is passed on
  // unchanged.
  bool executeOneObserver(ApiId id, ApiBaseObserverAct* observer) override {
    RTAutoPtr<ApiObjObserverData> d = observerData(id);
    return observer->objModified(id, d.get());
  }
  Mode nestedObserversExecutionMode() const override { return mode; }
  bool isNestedAction() const override { return true; }
  // Journals the question as well as answering it, so a test can prove whether and when it was
  // asked; behaviorTag does the same.
  bool isCreationAction() const override {
    journal.push_back("isCreationAction");
    return creating;
  }
  bool isPseudoAction() const override { return false; }
  ApiObjBehaviorTag behaviorTag() override {
    journal.push_back("behaviorTag");
    return tag;
  }

 private:
  DbDatabaseMgr& mgr_;
};

// Journals each alert.
struct AlertListener : DbDeleteAlertListener {
  // When true, deleteAlert answers false and execute fails without calling act.
  bool refuse = false;
  // Writes down the number of ids and the flag: one id with `deleting` false becomes "alert 1 not
  // deleting".
  bool deleteAlert(const RWClassicTValSlist<ApiId>& ids, bool deleting) override {
    journal.push_back("alert " + std::to_string(ids.entries()) + (deleting ? " deleting" : " not deleting"));
    return !refuse;
  }
};

class NestedAppActionTest : public AppActionFixture {
 protected:
  void SetUp() override {
    AppActionFixture::SetUp();
    DbDeleteAlertListener::addListener(&listener);
  }
  void TearDown() override {
    // The listener is a member of the fixture but registered in a static list, so it has to come
    // out before the fixture is destroyed, or a later alert could reach a dead object.
    DbDeleteAlertListener::removeListener(&listener);
    AppActionFixture::TearDown();
  }
  AlertListener listener;
};

TEST_F(NestedAppActionTest, ActsOnceForTheObjectAfterTheAlertAndDeletesNothing) {
  NestedApp app(mgr, "nested");
  app.expected = obj->apiId();
  KvObjExecuteNestedAppAction run(*obj, &app);
  ASSERT_TRUE(run.execute());
  // isCreationAction follows act because the behaviour is settled after the change has succeeded.
  // behaviorTag is absent because `creating` is false.
  EXPECT_EQ(journal, (std::vector<std::string>{"alert 1 not deleting", "act", "isCreationAction"}))
      << "one act, with the object's id, after the alert";
  EXPECT_EQ(db->child(obj->protoKey()), obj) << "the object stays";
  EXPECT_EQ(description(), "nested");
  EXPECT_EQ(run.alertedIds().entries(), 1u);
  EXPECT_EQ(observer.heard, (std::vector<std::string>{"description old:start", "modified nested"}))
      << "what ran inside, then the nested action's own notification";
}

TEST_F(NestedAppActionTest, UndoneAndRedoneAsOneStep) {
  NestedApp app(mgr, "nested");
  app.expected = obj->apiId();
  // The run sits in an explicit transaction, yet the inner description change and the outer action
  // together must count as one step.
  tm.begin();
  ASSERT_TRUE(KvObjExecuteNestedAppAction(*obj, &app).execute());
  ASSERT_TRUE(tm.commit());
  EXPECT_EQ(tm.undoCount(), 1u);
  observer.heard.clear();
  journal.clear();
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(description(), "start");
  EXPECT_TRUE(journal.empty()) << "the undo replays what ran inside, not the nested action";
  // Undo announces both changes again, but the second line has a dash where the first run had
  // "nested": the nested action's data is not supplied this time.
  EXPECT_EQ(observer.heard, (std::vector<std::string>{"description old:nested (undo/redo)", "modified - (undo/redo)"}));
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(description(), "nested");
  // A second undo after the redo shows that redoing leaves the step fully reversible, with one
  // redo open again.
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(description(), "start");
  EXPECT_EQ(tm.redoCount(), 1u);
}

TEST_F(NestedAppActionTest, RefusedAlertOrFailedActLeavesNothing) {
  const struct {
    const char* name;
    bool refuse, failAfterChange;
    std::vector<std::string> journal;
  } cases[] = {
      {"alert refused", true, false, {"alert 1 not deleting"}},
      {"act fails after its change", false, true, {"alert 1 not deleting", "act"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    journal.clear();
    observer.heard.clear();
    listener.refuse = c.refuse;
    NestedApp app(mgr, "nested");
    app.expected = obj->apiId();
    app.failAfterChange = c.failAfterChange;
    EXPECT_FALSE(KvObjExecuteNestedAppAction(*obj, &app).execute());
    // A refused alert keeps act out of the journal. A failing act ends the run before
    // isCreationAction, so no behaviour is asked for after a failure.
    EXPECT_EQ(journal, c.journal);
    EXPECT_EQ(description(), "start") << "what ran inside is taken back";
    EXPECT_EQ(tm.undoCount(), 0u);
  }
  listener.refuse = false;
}

TEST_F(NestedAppActionTest, BehaviourOfCreatingAndOtherNestedActions) {
  const KvExNodeBehaviorMgr& behaviors = KvExNodeBehaviorMgr::the();
  const struct {
    const char* name;
    bool creating;
    ApiObjBehaviorTag tag;
    const KvExNodeBehavior* expected;  // null: the framework's default
    std::vector<std::string> asked;
  } cases[] = {
      {"creating, transient", true, kBehaviorTransient, &behaviors.getBehavior(kBehaviorTransient),
       {"isCreationAction", "behaviorTag"}},
      {"creating, new in the transaction", true, kBehaviorNewInTransaction,
       &behaviors.getBehavior(kBehaviorNewInTransaction), {"isCreationAction", "behaviorTag"}},
      {"not creating", false, kBehaviorTransient, nullptr, {"isCreationAction"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the behaviour left by the previous case; otherwise the check after execute could see
    // that one instead of this case's result.
    obj->setBehavior(nullptr);
    NestedApp app(mgr, "nested");
    app.expected = obj->apiId();
    app.creating = c.creating;
    app.tag = c.tag;
    KvObjExecuteNestedAppAction run(*obj, &app);
    // Cleared after construction, so the comparison below covers just what getBehavior asks. The
    // later execute adds entries that are not compared.
    journal.clear();
    EXPECT_EQ(run.getBehavior(), c.expected);
    EXPECT_EQ(journal, c.asked);
    ASSERT_TRUE(run.execute());
    // A null answer from getBehavior leaves the choice to the framework, and an object without a
    // behaviour becomes persistent. The "not creating" case carries the transient tag and still
    // ends persistent, which shows that its tag is ignored.
    EXPECT_EQ(obj->getBehavior(), c.expected ? c.expected : &behaviors.getBehavior(kBehaviorPersistent));
  }
  obj->setBehavior(nullptr);
}

TEST_F(NestedAppActionTest, ModesChooseTheExecuters) {
  NestedApp app(mgr, "nested");
  app.expected = obj->apiId();
  KvObjExecuteNestedAppAction run(*obj, &app);
  const struct {
    // An int rather than Mode, so the table can also hold 3, which is reported as an unknown mode.
    int mode;
    bool immediate, ignoring, delaying, reported;
  } cases[] = {
      {0, true, false, false, false},
      {1, false, true, false, false},
      {2, false, false, true, false},
      {3, true, false, false, true},
  };
  KvExObserverBaseExecuter* immediate = nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    apiErr.clear();
    app.mode = static_cast<Mode>(c.mode);
    // The mode is read from the nested action on each call, so one `run` can serve all rows while
    // app.mode changes underneath it.
    KvExObserverBaseExecuter* e = run.nestedObserversExecuter();
    EXPECT_EQ(dynamic_cast<KvExObserverImmediateExecuter*>(e) != nullptr, c.immediate);
    EXPECT_EQ(dynamic_cast<KvExObserverIgnoringExecuter*>(e) != nullptr, c.ignoring);
    EXPECT_EQ(dynamic_cast<KvExObserverDelayingExecuter*>(e) != nullptr, c.delaying);
    // This second call also chooses again, which is why the unknown mode has two reports below and
    // not one.
    EXPECT_EQ(run.nestedObserversExecuter(), e) << "the same member every time";
    // Row 0 has to come first: its executer is remembered here, and row 3 is compared with it to
    // show that an unknown mode falls back to the immediate executer.
    if (c.mode == 0) immediate = e;
    if (c.reported) {
      EXPECT_EQ(e, immediate);
      ASSERT_EQ(apiErr.reports().size(), 2u) << "one report per choice";
      EXPECT_EQ(apiErr.reports()[0].code, "APIFUNCKV_UNKNOWN_OBSERVER_MODE");
      EXPECT_EQ(apiErr.reports()[0].function, "KvObjExecuteNestedAppAction::nestedObserversExecuter");
      EXPECT_NE(apiErr.reports()[0].detail.find("3"), std::string::npos);
    } else {
      EXPECT_TRUE(apiErr.reports().empty());
    }
  }
}

TEST_F(NestedAppActionTest, WhatTheObserverHearsUnderEachMode) {
  const struct {
    Mode mode;
    std::vector<std::string> beforeCommit, afterCommit;
  } cases[] = {
      {ApiBaseAction::kObserversImmediate, {"description old:start", "modified nested"},
       {"description old:start", "modified nested"}},
      {ApiBaseAction::kObserversIgnored, {"description old:start"}, {"description old:start"}},
      {ApiBaseAction::kObserversDelayed, {"description old:start"}, {"description old:start", "modified nested"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // Resets the text directly on the object, so each case hears "old:start". The observer's list
    // is emptied afterwards, so nothing from the reset or the previous case counts.
    obj->setDescription(L"start");
    observer.heard.clear();
    NestedApp app(mgr, "nested");
    app.expected = obj->apiId();
    app.mode = c.mode;
    // Stays open across the first check, so delayed can be told from ignored: both lack "modified
    // nested" before the commit, and just the delayed one has it afterwards. The mode governs the
    // nested action's own notification alone; the inner description line is heard at once in all
    // three.
    tm.begin();
    ASSERT_TRUE(KvObjExecuteNestedAppAction(*obj, &app).execute());
    EXPECT_EQ(observer.heard, c.beforeCommit);
    ASSERT_TRUE(tm.commit());
    EXPECT_EQ(observer.heard, c.afterCommit);
  }
}

TEST_F(NestedAppActionTest, CopiesAndTheNestedActionsLife) {
  NestedApp app(mgr, "nested");
  app.expected = obj->apiId();
  {
    KvObjExecuteNestedAppAction run(*obj, &app);
    ASSERT_TRUE(run.execute());
    // Copied after `run` has executed, so an empty invoker shows that what ran inside the original
    // is not carried over. The copy does share the pointer to `app`.
    KvObjExecuteNestedAppAction copy(run);
    EXPECT_EQ(copy.nestedInvoker()->size(), 0u) << "the copy's invoker starts empty";
    ASSERT_TRUE(copy.execute()) << "the same nested action, run again";
    EXPECT_EQ(&run.aspectActionTypeList(), &KvExAspectActionsMap::the().emptyList);
    EXPECT_FALSE(copy.deletesObject());
  }
  // The caller keeps ownership of the nested action. Here it is on the stack, so it must outlive
  // both actions, and neither may delete it.
  EXPECT_EQ(Lives::ended.count(app.serial), 0u) << "destroying the action leaves the nested action alive";
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "act"), 2);
  // Two executes outside a transaction make two steps. The second replaced "nested" with "nested"
  // and still counts, so it takes two undos to reach "start".
  EXPECT_EQ(tm.undoCount(), 2u);
  ASSERT_TRUE(tm.undo());
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(description(), "start");
}

TEST_F(NestedAppActionTest, NoNestedActionFailsCleanly) {
  KvObjExecuteNestedAppAction run(*obj, nullptr);
  EXPECT_FALSE(run.execute());
  EXPECT_EQ(reportCodes(), (std::vector<std::string>{"APIFUNCKV_NULL_APP_ACTION"}));
  // Without a nested action each query still has an answer: no behaviour of its own, no data, true
  // for the observer without telling it anything, and the immediate executer.
  EXPECT_EQ(run.getBehavior(), nullptr);
  EXPECT_FALSE(run.observerData());
  EXPECT_TRUE(run.executeOneObserver(&observer));
  EXPECT_NE(dynamic_cast<KvExObserverImmediateExecuter*>(run.nestedObserversExecuter()), nullptr);
  EXPECT_TRUE(observer.heard.empty());
  EXPECT_EQ(tm.undoCount(), 0u);
}

}  // namespace
