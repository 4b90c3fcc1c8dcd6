#include <kestrelmodel/host/ApiBaseKv/ApiBaseAction.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kestrelmodel/host/ApiBaseKv/ApiPseudoDefaultUndoAction.h>

namespace {

// Observer data with one number.
struct NumberData : ApiObjObserverData {
  explicit NumberData(int n) : ApiObjObserverData(100), number(n) {}
  ApiObjObserverData* clone() const override { return new NumberData(*this); }
  int number;
};

// Records objModified calls as "<key length>:<number or ->".
struct Observer : ApiBaseObserverAct {
  std::vector<std::string> heard;
  bool refuse = false;
  bool objModified(const ApiId& id, ApiObjObserverData* d) override {
    // A null pointer and data of another kind both give a null n, and are recorded as a dash.
    auto* n = dynamic_cast<NumberData*>(d);
    heard.push_back(std::to_string(id.key().length()) + ":" + (n ? std::to_string(n->number) : "-"));
    return !refuse;
  }
};

// An action that keeps every default of ApiBaseAction except, when `number`
// is set, its observer data.
struct Plain : ApiBaseAction {
  int number = -1;
  bool act(ApiId) override { return true; }
  RTAutoPtr<ApiObjObserverData> observerData(ApiId id) const override {
    // Calls the base by name while number is negative, so the default itself is what gets tested.
    return number < 0 ? ApiBaseAction::observerData(id) : RTAutoPtr<ApiObjObserverData>(new NumberData(number));
  }
  bool isNestedAction() const override { return false; }
  bool isCreationAction() const override { return false; }
  bool isPseudoAction() const override { return false; }
};

// A pseudo action with a number; counts how many of it are alive.
struct Numbered : ApiPseudoAction {
  static inline int alive = 0;
  explicit Numbered(int n) : number(n) { ++alive; }
  // Written out so that a copy raises alive too, matching the destructor, which lowers it for
  // copies as well. acts is not carried over: a clone starts at 0.
  Numbered(const Numbered& o) : ApiPseudoAction(o), number(o.number), clonesToNothing(o.clonesToNothing) { ++alive; }
  ~Numbered() override { --alive; }
  int number;
  bool clonesToNothing = false;
  int acts = 0;
  bool act(ApiId) override { ++acts; return true; }
  RTAutoPtr<ApiPseudoAction> clone() const override {
    return RTAutoPtr<ApiPseudoAction>(clonesToNothing ? nullptr : new Numbered(*this));
  }
  // The sign is flipped so that a test can tell this undo (-5 for 5) from a plain clone (5).
  RTAutoPtr<ApiPseudoAction> undoActionForObserver() const override { return RTAutoPtr<ApiPseudoAction>(new Numbered(-number)); }
};

int numberOf(const ApiPseudoAction* p) {
  auto* n = dynamic_cast<const Numbered*>(p);
  return n ? n->number : 0;
}

// Two key components, hence the 2 that starts each recorded string.
const ApiId kId(ApiDatabaseId(1), ApiKey({1, 2}));

TEST(ApiBaseActionTest, DefaultsTellObjModifiedWithTheActionsData) {
  Plain a;
  Observer o;
  EXPECT_FALSE(a.observerData(kId)) << "no data by default";
  EXPECT_EQ(a.nestedObserversExecutionMode(), ApiBaseAction::kObserversImmediate);
  EXPECT_TRUE(a.executeOneObserver(kId, &o));
  a.number = 7;
  EXPECT_TRUE(a.executeOneObserver(kId, &o));
  EXPECT_EQ(o.heard, (std::vector<std::string>{"2:-", "2:7"}));
  o.refuse = true;
  EXPECT_FALSE(a.executeOneObserver(kId, &o)) << "the observer's refusal passes through";
  EXPECT_FALSE(a.executeOneObserver(kId, nullptr)) << "no observer to tell";
}

TEST(ApiBaseActionTest, APseudoActionIsNeitherNestedNorCreating) {
  Numbered p(1);
  EXPECT_FALSE(p.isNestedAction());
  EXPECT_FALSE(p.isCreationAction());
  EXPECT_TRUE(p.isPseudoAction());
}

TEST(ApiPseudoDefaultUndoActionTest, StandsForTheUndoOfAClone) {
  // The counter is static and outlives a single test, so it starts from a known value here.
  Numbered::alive = 0;
  {
    Numbered p(5);
    ApiPseudoDefaultUndoAction undo(p);
    EXPECT_EQ(Numbered::alive, 2) << "keeps a clone of its own";
    EXPECT_NE(undo.undone(), &p);
    EXPECT_EQ(numberOf(undo.undone()), 5);

    EXPECT_TRUE(undo.act(kId));
    EXPECT_EQ(p.acts, 0) << "changes nothing and runs no one's act";

    Observer o;
    EXPECT_TRUE(undo.executeOneObserver(kId, &o));
    EXPECT_EQ(o.heard, (std::vector<std::string>{"2:-"})) << "objModified, no data";
    EXPECT_EQ(undo.nestedObserversExecutionMode(), ApiBaseAction::kObserversImmediate);
    EXPECT_TRUE(undo.isPseudoAction());

    RTAutoPtr<ApiPseudoAction> again = undo.undoActionForObserver();
    // 5 and not -5: the answer matches a clone of the kept action, not the result of that action's
    // own undoActionForObserver.
    EXPECT_EQ(numberOf(again.get()), 5) << "undoing the undo tells with the pseudo action again";
    EXPECT_NE(again.get(), undo.undone());

    RTAutoPtr<ApiPseudoAction> copy = undo.clone();
    auto* c = dynamic_cast<ApiPseudoDefaultUndoAction*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->undone(), undo.undone()) << "the copy keeps a clone of its own";
    EXPECT_EQ(numberOf(c->undone()), 5);
    // The four are p, the clone in undo, again, and the clone in copy.
    EXPECT_EQ(Numbered::alive, 4);
  }
  EXPECT_EQ(Numbered::alive, 0) << "every clone ends with its owner";
}

TEST(ApiPseudoDefaultUndoActionTest, APseudoActionThatCannotBeClonedLeavesItEmpty) {
  Numbered p(5);
  // Must come before undo is built, since the constructor takes the clone.
  p.clonesToNothing = true;
  ApiPseudoDefaultUndoAction undo(p);
  EXPECT_EQ(undo.undone(), nullptr);
  EXPECT_FALSE(undo.undoActionForObserver());
  // Cloning an empty one still gives an action, and its act succeeds with nothing kept.
  RTAutoPtr<ApiPseudoAction> copy = undo.clone();
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->act(kId));
}

}  // namespace
