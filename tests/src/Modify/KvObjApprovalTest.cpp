/*
 * Checks which object types may be persistent and which transient, asking each approval both by
 * running it and through its static approves(). Test types are registered with numbered types as
 * parents, since the answer depends on everything a type descends from. In the table, 26 or a
 * descendant is refused persistence unless it is also of 30, 31, 196 or 198, and 0 or a descendant
 * is refused transience. The catalogue is shared by all the tests here, so each test keeps to its
 * own type numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include <kestrelmodel/host/ApiBaseKv/ApiObjType.h>
#include <kestrelmodel/host/Database/DbObj.h>
#include <kestrelmodel/host/KvExecute/KvExAspectAction.h>
#include <kestrelmodel/Modify/KvObjApprovePersistence.h>
#include <kestrelmodel/Modify/KvObjApproveTransience.h>

namespace {

// Test types: each is of the types listed (through the catalogue).
constexpr ApiObjType::Type k26And31 = 7001, k26And196 = 7002, k26And198 = 7003, k26And30 = 7004,
                           kOf26 = 7005, kOfOf26 = 7006, kOf26AndOf31 = 7007, kOf0 = 7008;

// Parents are registered before the types that name them.
void registerTypes() {
  auto& c = ApiObjTypeCatalogue::the();
  c.registerType(k26And31, "t26_31", {26, 31});
  c.registerType(k26And196, "t26_196", {26, 196});
  c.registerType(k26And198, "t26_198", {26, 198});
  c.registerType(k26And30, "t26_30", {26, 30});
  c.registerType(kOf26, "t_of_26", {26});
  c.registerType(kOfOf26, "t_of_of_26", {kOf26});
  // Lists neither 26 nor 31 itself; 31 is reached only through k26And31.
  c.registerType(kOf26AndOf31, "t_of26_of31", {kOf26, k26And31});
  c.registerType(kOf0, "t_of_0", {0});
}

struct ApprovalCase {
  // Becomes part of the test's name, so it has to be unique and made of letters, digits and
  // underscores.
  const char* name;
  ApiObjType::Type type;
  bool persistence;
  bool transience;
};

// The two answers are independent, and no row refuses both. Type 31 alone is approved as well: it
// lifts the refusal that 26 brings.
const ApprovalCase kApprovalCases[] = {
    {"plain_object", ApiObjType::kDefaultObjectType, true, true},
    {"type_31_alone", 31, true, true},
    {"type_26_alone", 26, false, true},
    {"of_26_only", kOf26, false, true},
    {"of_26_two_steps_up", kOfOf26, false, true},
    {"26_and_31", k26And31, true, true},
    {"26_and_196", k26And196, true, true},
    {"26_and_198", k26And198, true, true},
    {"26_and_30", k26And30, true, true},
    {"26_and_31_through_parents", kOf26AndOf31, true, true},
    {"type_0", 0, true, false},
    {"of_type_0", kOf0, true, false},
};

// Counts its runs, so that the approval's own aspect list is seen to run.
struct CountingAspect : KvExAspectAction {
  int runs = 0;
  bool act() override { ++runs; return true; }
};

class ApprovalTable : public ::testing::TestWithParam<ApprovalCase> {
 protected:
  // Runs once, before the first case; the table itself needs only the type numbers.
  static void SetUpTestSuite() { registerTypes(); }
};

TEST_P(ApprovalTable, AnswersByObjectType) {
  const ApprovalCase& c = GetParam();
  DbObj obj;
  obj.setObjType(c.type);
  EXPECT_EQ(KvObjApprovePersistence(obj).execute(), c.persistence);
  EXPECT_EQ(KvObjApproveTransience(obj).execute(), c.transience);
  EXPECT_EQ(obj.objType(), c.type) << "an approval changes nothing";
  // The answer without a run (a creation no one hears) is the run's.
  EXPECT_EQ(KvObjApprovePersistence::approves(obj), c.persistence);
  EXPECT_EQ(KvObjApproveTransience::approves(obj), c.transience);
}

TEST(Approval, AnAnswerFollowsATypeRegisteredAnew) {
  // Answers are remembered by type: registering the type again changes them.
  constexpr ApiObjType::Type kChanging = 7101;
  auto& c = ApiObjTypeCatalogue::the();
  ASSERT_TRUE(c.registerType(kChanging, "t_changing", {26}));
  DbObj obj;
  obj.setObjType(kChanging);
  // Asked before the type is registered again, so that there is a remembered answer to become
  // outdated.
  EXPECT_FALSE(KvObjApprovePersistence::approves(obj));
  EXPECT_FALSE(KvObjApprovePersistence(obj).execute());
  ASSERT_TRUE(c.registerType(kChanging, "t_changing", {26, 31}));
  EXPECT_TRUE(KvObjApprovePersistence::approves(obj));
  EXPECT_TRUE(KvObjApprovePersistence(obj).execute());
  // With 26 gone from the parents, persistence stays approved without 31, and 0 now refuses
  // transience.
  ASSERT_TRUE(c.registerType(kChanging, "t_changing", {0}));
  EXPECT_FALSE(KvObjApproveTransience::approves(obj));
  EXPECT_TRUE(KvObjApprovePersistence::approves(obj));
  // Another object of another type in between is answered for its own.
  DbObj plain;
  // Asking about another type in between would expose a memory that keeps the last answer without
  // its type.
  EXPECT_TRUE(KvObjApproveTransience::approves(plain));
  EXPECT_FALSE(KvObjApproveTransience::approves(obj));
}

INSTANTIATE_TEST_SUITE_P(Types, ApprovalTable, ::testing::ValuesIn(kApprovalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Approval, RunsItsOwnAspectListAndUndoesWithANullAction) {
  auto& lists = KvExAspectActionsMap::the();
  CountingAspect onPersist, onTransient;
  lists.kvObjApprovePersistenceList.add(&onPersist);
  lists.kvObjApproveTransienceList.add(&onTransient);
  DbObj obj;
  KvObjApprovePersistence persist(obj);
  KvObjApproveTransience transient(obj);
  EXPECT_TRUE(persist.execute());
  EXPECT_EQ(onPersist.runs, 1);
  // Checked between the two runs, to show that each approval runs its own list and not the
  // other's.
  EXPECT_EQ(onTransient.runs, 0);
  EXPECT_TRUE(transient.execute());
  EXPECT_EQ(onTransient.runs, 1);
  // Taken out while the counters still exist; only EXPECT checks come before, so a failure can't
  // skip this.
  lists.kvObjApprovePersistenceList.remove(&onPersist);
  lists.kvObjApproveTransienceList.remove(&onTransient);

  for (KvExAction* a : {static_cast<KvExAction*>(&persist), static_cast<KvExAction*>(&transient)}) {
    RTAutoPtr<KvExAction> undo = a->createUndoAction();
    ASSERT_TRUE(undo);
    // typeid asks for exactly this class; a class derived from it would not pass.
    EXPECT_EQ(typeid(*undo), typeid(KvExNullAction));
    EXPECT_EQ(&undo->object(), &obj);
  }
}

}  // namespace
