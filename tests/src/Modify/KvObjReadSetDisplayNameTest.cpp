// Setting a display name read from a file through KvObjReadSetDisplayName.
#include <kestrelmodel/Modify/KvObjReadSetDisplayName.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <kestrelmodel/Modify/KvObjSetDisplayName.h>
#include "src/Model/KvActionTestSupport.h"

namespace {

using kvtest::IndexSnapshot;
using kvtest::RecordingAspect;
using kvtest::RecordingObserver;
using Lines = std::vector<std::string>;

class KvObjReadSetDisplayNameTest : public kvtest::KvActionTest {
 protected:
  void SetUp() override {
    KvActionTest::SetUp();
    addAspect(lists.kvObjReadSetDisplayNameList, aspect);
  }
  RecordingObserver observer;
  RecordingAspect aspect;
};

// The aspect data is the name the object had when the action was built,
// whatever happens before it runs; the name is stored exactly as read.
TEST_F(KvObjReadSetDisplayNameTest, AspectDataFixedAtConstruction) {
  KvObj* o = addObj(L"Before");
  const std::wstring read = std::wstring(L"Read ") + wchar_t(0xD800);
  KvObjReadSetDisplayName action(*o, read);
  o->setDisplayName(L"Between");
  observe(observer, *o);
  ASSERT_TRUE(action.execute());
  EXPECT_EQ(kvtest::wide(o->displayName()), read);
  EXPECT_EQ(index(), (IndexSnapshot{{read, o}}));
  EXPECT_EQ(aspect.seen, (Lines{"'Read \\x{D800}' '' | 0:'Before'"}));
  // Observers hear of it as of any change, without data of their own.
  EXPECT_EQ(observer.heard, (Lines{"modified -1"}));
}

// The copy keeps its own copy of the aspect data: it outlives the original.
TEST_F(KvObjReadSetDisplayNameTest, CopyKeepsTheAspectDataOfTheOriginal) {
  KvObj* o = addObj(L"Before");
  auto original = std::make_unique<KvObjReadSetDisplayName>(*o, L"Read");
  KvObjReadSetDisplayName copy(*original);
  original.reset();
  o->setDisplayName(L"Between");
  ASSERT_TRUE(copy.execute());
  EXPECT_EQ(aspect.data0, std::vector<std::wstring>{L"Before"});
  EXPECT_EQ(o->displayName(), RWClassicWString(L"Read"));
}

TEST_F(KvObjReadSetDisplayNameTest, NewObjectAndEmptyName) {
  KvObj* fresh = addObj(nullptr);
  ASSERT_TRUE(KvObjReadSetDisplayName(*fresh, L"").execute());
  EXPECT_EQ(aspect.data0, std::vector<std::wstring>{L""}) << "a new object's name is empty";
  EXPECT_EQ(fresh->displayName(), RWClassicWString());
  EXPECT_EQ(index(), (IndexSnapshot{{L"", fresh}}));
}

// Reading leaves nothing to undo: the last user step stays the one undo
// undoes, inside a transaction and outside one.
TEST_F(KvObjReadSetDisplayNameTest, NoUndo) {
  KvObj* o = addObj(L"First");
  ASSERT_TRUE(KvObjSetDisplayName(*o, L"Renamed").execute());
  ASSERT_TRUE(KvObjReadSetDisplayName(*o, L"Read").execute());
  tm.begin();
  ASSERT_TRUE(KvObjReadSetDisplayName(*o, L"Read again").execute());
  ASSERT_TRUE(tm.commit());
  EXPECT_EQ(tm.undoCount(), 1u);
  EXPECT_EQ(tm.redoCount(), 0u);
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(o->displayName(), RWClassicWString(L"First")) << "the rename's undo, made from the name before it";
  ASSERT_TRUE(KvObjReadSetDisplayName(*o, L"Read").execute());
  EXPECT_EQ(tm.redoCount(), 1u) << "reading does not cut the redo history off";
}

}  // namespace
