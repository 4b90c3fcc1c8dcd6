// Creation where no one listens takes shortcuts (no undo that would be
// dropped, the id set and the approval answered directly, names indexed in
// bulk). These tests make the same objects with nothing registered and with
// observers and aspect actions registered: the database, the index and the
// undo and redo come out the same, and what is registered hears every step
// as the full actions tell it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <kestrelmodel/Create/KvObjAllocator.h>
#include <kestrelmodel/Create/KvObjCreator.h>
#include <kestrelmodel/Modify/KvObjSetDescription.h>
#include <kestrelmodel/Modify/KvObjSetDisplayName.h>
#include <kestrelmodel/host/Database/DbNodeArena.h>
#include <kestrelmodel/host/KvExecute/KvExHistory.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>

#include "src/Model/KvActionTestSupport.h"

namespace {

using namespace kvtest;

// An application's creator: the name and id from KvObjCreator; its specific
// step may do more (describe the new object, fail).
class PartCreator : public KvObjCreator {
 public:
  PartCreator(const RWClassicCString& name, const ApiGlobalUniqueId& id) : KvObjCreator(name) { setGlobalUniqueId(id); }
  std::function<bool(KvObj&)> specific;
  KvExAspectActionList& aspectActionTypeList() const override { return KvExAspectActionsMap::the().dbObjCreateList; }
  RTAutoPtr<KvExAction> createUndoAction() override { return RTAutoPtr<KvExAction>(); }
  bool specificAct() override { return specific ? specific(static_cast<KvObj&>(object())) : true; }
};

ApiGlobalUniqueId guid(size_t seed) {
  ApiGlobalUniqueId g;
  for (size_t i = 0; i < g.bytes.size(); ++i) g.bytes[i] = static_cast<uint8_t>(seed * 16 + i + 1);
  return g;
}

std::string partName(size_t i) { return "Part " + std::to_string(i); }
std::wstring partDescription(size_t i) { return L"Description of part " + std::to_wstring(i); }

// One shared log of what observers and aspect actions hear, in order.
std::vector<std::string>* heardLog = nullptr;

std::string keyOf(const DbObj& o) { return kvExKeyText(o); }

class LoggingObserver : public ApiBaseObserverAct {
 public:
  bool objModified(const ApiId& id, ApiObjObserverData* d) override { return log("modified", id, d); }
  bool objSetDescription(const ApiId& id, ApiObjObserverData* d) override { return log("description", id, d); }
  bool objSetDisplayName(const ApiId& id, ApiObjObserverData* d) override { return log("name", id, d); }
  bool objSetAsPersistent(const ApiId& id, ApiObjObserverData* d) override { return log("persistent", id, d); }
  bool objSetAsTransient(const ApiId& id, ApiObjObserverData* d) override { return log("transient", id, d); }

 private:
  bool log(const char* op, const ApiId& id, ApiObjObserverData* d) {
    std::string line = std::string("observer ") + op + " " + id.key().toString() + " " + std::to_string(d ? d->type() : -1);
    if (auto* t = dynamic_cast<ApiObjSetDescriptionObserverData*>(d)) line += " " + inQuotes(t->oldDescription());
    heardLog->push_back(line);
    return true;
  }
};

class LoggingAspect : public KvExAspectAction {
 public:
  explicit LoggingAspect(std::string list) : list_(std::move(list)) {}
  bool act() override {
    const DbObj& o = currentAction()->object();
    heardLog->push_back("aspect " + list_ + " " + keyOf(o));
    return true;
  }

 private:
  std::string list_;
};

// What a database holds, in key order: key, name, description, id, tag; and
// its index.
struct Contents {
  std::vector<std::string> nodes;
  IndexSnapshot index;
  bool operator==(const Contents&) const = default;
};
Contents contentsOf(const DbDatabase& db) {
  Contents c;
  for (const DbNode* n : db.children()) {
    const auto& o = static_cast<const KvObj&>(*n);
    std::string id;
    for (uint8_t b : o.globalUniqueId().bytes) id += std::to_string(b) + ".";
    c.nodes.push_back(keyOf(o) + " " + show(o.displayName()) + " / " + show(o.description()) + " / " + id + " / " +
                      std::to_string(o.getBehavior()->tag()));
  }
  c.index = snapshot(db);
  return c;
}

enum class Listen { Nothing, Observer, Aspects, Both };

class KvCreationListenersTest : public KvActionTest, public ::testing::WithParamInterface<Listen> {
 protected:
  void SetUp() override {
    KvActionTest::SetUp();
    heardLog = &heard;
    Listen l = GetParam();
    if (l == Listen::Observer || l == Listen::Both) KvExObserverMgr::the().addObserverForAll(&observer);
    if (l == Listen::Aspects || l == Listen::Both) {
      addAspect(lists.dbObjCreateList, onCreate);
      addAspect(lists.kvObjApprovePersistenceList, onApprove);
      addAspect(lists.wmObjSetDescriptionList, onDescribe);
    }
  }
  void TearDown() override {
    KvExObserverMgr::the().removeObserver(&observer);
    KvActionTest::TearDown();
    heardLog = nullptr;
  }
  bool observers() const { return GetParam() == Listen::Observer || GetParam() == Listen::Both; }
  bool aspects() const { return GetParam() == Listen::Aspects || GetParam() == Listen::Both; }

  // Parts 1..n made and described in one transaction, as the benchmark's
  // creation row does. False when one failed.
  bool createParts(size_t n) {
    tm.begin();
    bool ok = true;
    for (size_t i = 1; i <= n && ok; ++i) {
      KvObjAllocator allocator(*db);
      PartCreator creator(partName(i), guid(i));
      auto* obj = static_cast<KvObj*>(allocator.create(creator));
      ok = obj && KvObjSetDescription(*obj, partDescription(i)).execute();
    }
    tm.commit();
    return ok;
  }

  // What the full actions tell of part i (made and described), in order:
  // the id's action, the creator's aspect actions, the approval (its aspect
  // actions, then its observers), the description.
  std::vector<std::string> toldOfPart(size_t i) const {
    std::string key = std::to_string(i);
    std::vector<std::string> v;
    if (observers()) v.push_back("observer modified " + key + " -1");
    if (aspects()) v.push_back("aspect create " + key);
    if (aspects()) v.push_back("aspect approve " + key);
    if (observers()) v.push_back("observer modified " + key + " -1");
    if (aspects()) v.push_back("aspect describe " + key);
    if (observers()) v.push_back("observer description " + key + " 19 ''");
    return v;
  }

  std::vector<std::string> heard;
  LoggingObserver observer;
  LoggingAspect onCreate{"create"}, onApprove{"approve"}, onDescribe{"describe"};
};

std::string listenName(const ::testing::TestParamInfo<Listen>& info) {
  static const char* const names[] = {"Nothing", "Observer", "Aspects", "Both"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Listeners, KvCreationListenersTest,
                         ::testing::Values(Listen::Nothing, Listen::Observer, Listen::Aspects, Listen::Both),
                         listenName);

// The objects, the index and the undo step are the same whoever listens.
Contents expectedParts(size_t n) {
  Contents c;
  for (size_t i = 1; i <= n; ++i) {
    std::string id;
    for (uint8_t b : guid(i).bytes) id += std::to_string(b) + ".";
    c.nodes.push_back(std::to_string(i) + " " + partName(i) + " / " + show(partDescription(i)) + " / " + id +
                      " / 0");
  }
  return c;
}

TEST_P(KvCreationListenersTest, CreationAndDescriptionAreTheSameAndHeardByAllThatListen) {
  const size_t n = 4;
  ASSERT_TRUE(createParts(n));
  Contents made = contentsOf(*db);
  Contents expected = expectedParts(n);
  EXPECT_EQ(made.nodes, expected.nodes);
  ASSERT_EQ(made.index.size(), n);
  for (const DbNode* node : db->children()) {
    EXPECT_TRUE(db->displayNameMap().contains(static_cast<const KvObj*>(node)->displayName(), node));
    // The node and its name lie in the database's own storage.
    EXPECT_EQ(DbNodeArena::arenaOf(node), &db->nodeArena());
    EXPECT_TRUE(static_cast<const KvObj*>(node)->displayName().blockInArena());
  }

  std::vector<std::string> told;
  for (size_t i = 1; i <= n; ++i)
    for (const std::string& line : toldOfPart(i)) told.push_back(line);
  EXPECT_EQ(heard, told);

  // One step, undone and redone whole.
  EXPECT_EQ(tm.undoCount(*db), 1u);
  heard.clear();
  ASSERT_TRUE(tm.undo(*db));
  EXPECT_EQ(db->childCount(), 0u);
  EXPECT_TRUE(snapshot(*db).empty());
  ASSERT_TRUE(tm.redo(*db));
  EXPECT_EQ(contentsOf(*db), made) << "back as made, descriptions included";
}

TEST_P(KvCreationListenersTest, TheIndexAnswersDuringTheTransactionAndAfterAnAbort) {
  tm.begin();
  std::vector<KvObj*> made;
  for (size_t i = 1; i <= 3; ++i) {
    KvObjAllocator allocator(*db);
    PartCreator creator(partName(i), guid(i));
    made.push_back(static_cast<KvObj*>(allocator.create(creator)));
    ASSERT_NE(made.back(), nullptr);
    EXPECT_EQ(db->displayNameMap().firstNode(RWClassicWString(RWClassicCString(partName(i)), RWClassicWString::ascii)),
              made.back())
        << "found as soon as it is made";
  }
  // A rename in the same transaction moves the entry.
  ASSERT_TRUE(KvObjSetDisplayName(*made[1], L"Renamed").execute());
  EXPECT_EQ(db->displayNameMap().count(L"Part 2"), 0u);
  EXPECT_EQ(db->displayNameMap().firstNode(L"Renamed"), made[1]);
  ASSERT_TRUE(tm.abort());
  EXPECT_EQ(db->childCount(), 0u);
  EXPECT_TRUE(snapshot(*db).empty());

  // And after a commit, the index holds what was made.
  ASSERT_TRUE(createParts(3));
  EXPECT_EQ(snapshot(*db).size(), 3u);
  EXPECT_EQ(db->displayNameMap().count(L"Part 3"), 1u);
}

TEST_P(KvCreationListenersTest, ADescriptionOutsideTheCreatingStepKeepsItsUndo) {
  ASSERT_TRUE(createParts(1));
  auto* obj = static_cast<KvObj*>(db->children().front());
  // In a step of its own and in a later transaction: undone alone.
  ASSERT_TRUE(KvObjSetDescription(*obj, L"Second").execute());
  tm.begin();
  ASSERT_TRUE(KvObjSetDescription(*obj, L"Third").execute());
  tm.commit();
  EXPECT_EQ(tm.undoCount(*db), 3u);
  ASSERT_TRUE(tm.undo(*db));
  EXPECT_EQ(wide(obj->description()), L"Second");
  ASSERT_TRUE(tm.undo(*db));
  EXPECT_EQ(wide(obj->description()), partDescription(1));
  ASSERT_TRUE(tm.undo(*db));
  EXPECT_EQ(db->childCount(), 0u);
}

TEST_P(KvCreationListenersTest, ACreatorThatDescribesOrFailsLeavesTheSameWhoeverListens) {
  struct Row {
    const char* name;
    bool fail;
  } rows[] = {{"describes", false}, {"describes_then_fails", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    tm.clear();
    heard.clear();
    KvObjAllocator allocator(*db);
    PartCreator creator("Made", guid(9));
    creator.specific = [&](KvObj& o) { return KvObjSetDescription(o, L"Inside").execute() && !r.fail; };
    DbObj* obj = allocator.create(creator);
    if (r.fail) {
      EXPECT_EQ(obj, nullptr);
      EXPECT_EQ(db->childCount(), 0u);
      EXPECT_TRUE(snapshot(*db).empty());
      EXPECT_EQ(tm.undoCount(*db), 0u);
      continue;
    }
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(wide(static_cast<KvObj*>(obj)->description()), L"Inside");
    // The description inside the creator is told as a full action is.
    std::vector<std::string> told;
    std::string key = keyOf(*obj);
    if (observers()) told.push_back("observer modified " + key + " -1");
    if (aspects()) told.push_back("aspect describe " + key);
    if (observers()) told.push_back("observer description " + key + " 19 ''");
    if (aspects()) told.push_back("aspect create " + key);
    if (aspects()) told.push_back("aspect approve " + key);
    if (observers()) told.push_back("observer modified " + key + " -1");
    EXPECT_EQ(heard, told);
    Contents made = contentsOf(*db);
    EXPECT_EQ(tm.undoCount(*db), 1u);
    ASSERT_TRUE(tm.undo(*db));
    EXPECT_EQ(db->childCount(), 0u);
    ASSERT_TRUE(tm.redo(*db));
    EXPECT_EQ(contentsOf(*db), made);
    ASSERT_TRUE(tm.undo(*db));
  }
}

// A description or rename of a class of its own may refuse from any step of
// the protocol: on a new object, where no one listens, it is refused all the
// same, and one that refuses nothing runs its own steps.
enum class Refuse { None, Can, Pre, Post };

template <class Action>
class OwnAction : public Action {
 public:
  OwnAction(KvObj& o, const RWClassicWString& text, Refuse r) : Action(o, text), refuse_(r) {}
  bool canExecute() override { return step("can", Refuse::Can); }
  bool preExecute() override { return step("pre", Refuse::Pre); }
  bool postExecute() override { return step("post", Refuse::Post); }
  // Its postExecute may refuse: its undo is needed to take a change back.
  bool undoChangesOnlyItsObject() const override { return false; }
  std::vector<std::string> steps;

 private:
  bool step(const char* name, Refuse at) {
    steps.push_back(name);
    return refuse_ != at;
  }
  Refuse refuse_;
};

TEST_P(KvCreationListenersTest, AnActionOfADerivedClassRunsItsStepsOnANewObject) {
  struct Row {
    const char* name;
    Refuse refuse;
    std::vector<std::string> steps;
  } rows[] = {
      {"refuses_nothing", Refuse::None, {"can", "pre", "post"}},
      {"cannot_execute", Refuse::Can, {"can"}},
      {"refused_before", Refuse::Pre, {"can", "pre"}},
      {"refused_after", Refuse::Post, {"can", "pre", "post"}},
  };
  // Runs the action of `rename` (else the description) on a new object;
  // answers the text it leaves.
  auto run = [&](const Row& r, bool rename) {
    tm.begin();
    KvObjAllocator allocator(*db);
    PartCreator creator("Own", guid(4));
    auto* obj = static_cast<KvObj*>(allocator.create(creator));
    EXPECT_NE(obj, nullptr);
    if (!obj) return std::wstring(L"(not made)");
    std::vector<std::string> steps;
    bool ok;
    if (rename) {
      OwnAction<KvObjSetDisplayName> a(*obj, L"Own text", r.refuse);
      ok = a.execute();
      steps = a.steps;
    } else {
      OwnAction<KvObjSetDescription> a(*obj, L"Own text", r.refuse);
      ok = a.execute();
      steps = a.steps;
    }
    EXPECT_EQ(ok, r.refuse == Refuse::None);
    EXPECT_EQ(steps, r.steps);
    std::wstring text = wide(rename ? obj->displayName() : obj->description());
    if (rename) {
      EXPECT_EQ(db->displayNameMap().count(obj->displayName()), 1u);
    }
    tm.abort();
    EXPECT_EQ(db->childCount(), 0u);
    return text;
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const bool done = r.refuse == Refuse::None;
    EXPECT_EQ(run(r, false), done ? L"Own text" : L"");
    EXPECT_EQ(run(r, true), done ? L"Own text" : L"Own");
  }
}

TEST_P(KvCreationListenersTest, ARefusedApprovalTakesTheCreationBackWhoeverListens) {
  KvObjAllocator allocator(*db);
  PartCreator creator("Refused", guid(3));
  // Type 26 alone is refused persistence.
  creator.specific = [](KvObj& o) {
    o.setObjType(26);
    return true;
  };
  EXPECT_EQ(allocator.create(creator), nullptr);
  EXPECT_EQ(db->childCount(), 0u);
  EXPECT_TRUE(snapshot(*db).empty());
  EXPECT_EQ(tm.undoCount(*db), 0u);
  // The creator ran; the approval refused in its act, before its aspect actions.
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "aspect create 1"), aspects() ? 1 : 0);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "aspect approve 1"), 0);
}

}  // namespace
