// The library's actions in the undo history: the labels they give a step
// that was given none, and the bytes they say they keep, checked against the
// allocator's own count of what dropping the history frees.
#include <gtest/gtest.h>
#include <malloc.h>

#include <functional>
#include <string>
#include <vector>

#include <kestrelmodel/Create/KvObjAllocator.h>
#include <kestrelmodel/Create/KvObjCreator.h>
#include <kestrelmodel/Modify/KvObjSetDescription.h>
#include <kestrelmodel/Modify/KvObjSetDisplayName.h>
#include "src/Model/KvActionTestSupport.h"

namespace {

using kvtest::KvActionTest;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own count (declared here: not every toolchain
// installs its header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// The heap in use, as the allocator counts it.
size_t allocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer replaces malloc, so glibc's own statistics would not see these blocks; its
  // runtime has to be asked instead.
  return __sanitizer_get_current_allocated_bytes();
#else
  // mallinfo2 reports in size_t, so the count does not wrap on large heaps as the int fields of
  // mallinfo can.
  return mallinfo2().uordblks;
#endif
}

class TestCreator : public KvObjCreator {
 public:
  explicit TestCreator(const char* name) : KvObjCreator(RWClassicCString(name)) {}
  KvExAspectActionList& aspectActionTypeList() const override { return DbObjCreator::aspectActionTypeList(); }
  // Supplies no undo action of its own; the creation steps below are undone and redone all the
  // same.
  RTAutoPtr<KvExAction> createUndoAction() override { return RTAutoPtr<KvExAction>(); }
};

class KvObjHistoryTest : public KvActionTest {
 protected:
  // The allocator and the creator both end with this call, while the step they made stays in the
  // history and can be undone later. Callers check the result for null.
  KvObj* create(const char* name) {
    KvObjAllocator alloc(*db);
    TestCreator c(name);
    return static_cast<KvObj*>(alloc.create(c));
  }
};

TEST_F(KvObjHistoryTest, StepsWithoutALabelTakeTheirFirstActions) {
  KvObj* o = addObj(RWClassicWString(L"Bolt M8"));
  // The key as labels print it. Expected texts for this object are built from it, so they do not
  // depend on which key it was given.
  const std::string k = o->apiId().key().toString();
  struct Case {
    const char* what;
    std::function<void()> step;
    std::string label;
  } cases[] = {
      {"rename", [&] { ASSERT_TRUE(KvObjSetDisplayName(*o, L"Bolt M10").execute()); }, "rename " + k + " to Bolt M10"},
      {"describe", [&] { ASSERT_TRUE(KvObjSetDescription(*o, L"steel, 2 mm").execute()); },
       "describe " + k + " as steel, 2 mm"},
      {"a long name is cut",
       [&] { ASSERT_TRUE(KvObjSetDisplayName(*o, std::wstring(50, L'x')).execute()); },
       "rename " + k + " to " + std::string(40, 'x') + "..."},
      {"create", [&] { ASSERT_NE(create("Nut"), nullptr); }, "create 2"},
      {"creations in a row",
       [&] {
         // One transaction turns three creations into one step, whose label gives their number
         // instead of a key.
         tm.begin();
         for (const char* n : {"A", "B", "C"}) ASSERT_NE(create(n), nullptr);
         ASSERT_TRUE(tm.commit());
       },
       "create 3 objects"},
      {"the first change names the step",
       [&] {
         // In a mixed transaction the first action supplies the label, so the description set
         // second leaves no trace in it.
         tm.begin();
         ASSERT_TRUE(KvObjSetDisplayName(*o, L"First").execute());
         ASSERT_TRUE(KvObjSetDescription(*o, L"second").execute());
         ASSERT_TRUE(tm.commit());
       },
       "rename " + k + " to First"},
  };
  // The cases share one object, and each ends redone, so a later one starts from the names the
  // earlier ones left. That does no harm, since a label holds the new text and not the old. The
  // long name shows the cut: 50 characters go in, 40 are kept and three dots follow.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.step();
    EXPECT_EQ(tm.undoLabel(*db), c.label);
    ASSERT_TRUE(tm.undo(*db));
    EXPECT_EQ(tm.redoLabel(*db), c.label) << "the same once undone";
    ASSERT_TRUE(tm.redo(*db));
    EXPECT_EQ(tm.undoLabel(*db), c.label) << "and redone";
  }
}

// What the history says it keeps against what dropping it frees.
TEST_F(KvObjHistoryTest, KeptBytesAreWhatDroppingTheHistoryFrees) {
  constexpr size_t kSteps = 2000;
  std::vector<KvObj*> objs;
  for (size_t i = 0; i < kSteps; ++i) objs.push_back(addObj(RWClassicWString(L"Part-" + std::to_wstring(i))));
  std::vector<RWClassicWString> texts;
  // Built before any measuring and kept alive past the last clear, so freeing these strings
  // themselves never enters the count.
  for (size_t i = 0; i < kSteps; ++i) texts.emplace_back(L"Renamed part " + std::to_wstring(i));
  struct Case {
    const char* what;
    std::function<void()> steps;
  } cases[] = {
      {"renames of many objects",
       [&] {
         for (size_t i = 0; i < kSteps; ++i) ASSERT_TRUE(KvObjSetDisplayName(*objs[i], texts[i]).execute());
       }},
      {"renames of one object",
       [&] {
         // Every step hits the same object, so each one's old name is the new name of the step
         // before: the step for i = 1 replaces "Renamed part 0".
         for (size_t i = 0; i < kSteps; ++i) ASSERT_TRUE(KvObjSetDisplayName(*objs[0], texts[i]).execute());
       }},
      {"descriptions",
       [&] {
         for (size_t i = 0; i < kSteps; ++i) ASSERT_TRUE(KvObjSetDescription(*objs[i], texts[i]).execute());
       }},
      {"undone renames",
       [&] {
         for (size_t i = 0; i < kSteps; ++i) ASSERT_TRUE(KvObjSetDisplayName(*objs[i], L"again").execute());
         // Undoes all the steps, so what is kept now belongs to redo; keptBytes has to count that
         // side as well.
         ASSERT_EQ(tm.undoSteps(*db, kSteps), kSteps);
       }},
      {"creations in one transaction",
       [&] {
         tm.begin();
         for (size_t i = 0; i < kSteps; ++i) ASSERT_NE(create("New"), nullptr);
         ASSERT_TRUE(tm.commit());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the history left by the previous case, so `kept` covers this case alone.
    tm.clear();
    c.steps();
    size_t kept = tm.keptBytes(*db);
    ASSERT_GT(kept, 0u);
    // Read right before the clear and again after it, so the difference is what dropping the
    // history released.
    size_t before = allocatedBytes();
    tm.clear(*db);
    ASSERT_EQ(tm.keptBytes(*db), 0u);
    // Both counts become double before the subtraction; as size_t the result would wrap if the
    // heap had grown.
    double freed = static_cast<double>(before) - static_cast<double>(allocatedBytes());
    // The tolerance is a fifth of what was freed: for 1,000,000 bytes freed, `kept` may lie
    // between 800,000 and 1,200,000. If nothing was freed the check fails, because `kept` is above
    // zero.
    EXPECT_NEAR(static_cast<double>(kept), freed, 0.2 * freed) << "kept " << kept << ", freed " << freed;
  }
}

}  // namespace
