// Computing a display name through KvObjComputeDisplayName: the aspect
// actions of wmObjComputeDisplayNameList get the given name and do the work.
#include <kestrelmodel/Modify/KvObjComputeDisplayName.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kestrelmodel/Modify/KvObjSetDisplayName.h>
#include "src/Model/KvActionTestSupport.h"

namespace {

using kvtest::IndexSnapshot;
using kvtest::RecordingAspect;
using Lines = std::vector<std::string>;

class KvObjComputeDisplayNameTest : public kvtest::KvActionTest {};

TEST_F(KvObjComputeDisplayNameTest, WithoutAspectActionsNothingChanges) {
  KvObj* o = addObj(L"Current");
  const IndexSnapshot idx = index();
  const std::wstring given = std::wstring(L"given ") + wchar_t(0xDC00);
  KvObjComputeDisplayName compute(*o, given);
  ASSERT_TRUE(compute.execute());
  EXPECT_EQ(o->displayName(), RWClassicWString(L"Current"));
  EXPECT_EQ(index(), idx);
  // Only type 8, holding the given name as given.
  EXPECT_EQ(compute.aspectDataList().types(), std::vector<DbObjAspect::Type>{8});
  auto* data = dynamic_cast<ApiDisplayName*>(compute.aspectDataList().aspectData(8));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(kvtest::wide(data->name()), given);
  EXPECT_EQ(tm.undoCount(), 0u) << "nothing changed, nothing to undo";
}

// An aspect action that renames from the given name: the rename belongs to
// the computation, one step undone and redone as a whole.
TEST_F(KvObjComputeDisplayNameTest, WhatTheAspectActionsChangeIsUndoneWithIt) {
  struct Naming : RecordingAspect {
    bool act() override {
      RecordingAspect::act();
      auto* given = dynamic_cast<ApiDisplayName*>(aspectData(8));
      auto& obj = static_cast<KvObj&>(currentAction()->object());
      return given && KvObjSetDisplayName(obj, given->name().toWString() + L" (computed)").execute();
    }
  } naming;
  addAspect(lists.wmObjComputeDisplayNameList, naming);
  KvObj* o = addObj(L"Current");
  ASSERT_TRUE(KvObjComputeDisplayName(*o, L"Pump").execute());
  EXPECT_EQ(o->displayName(), RWClassicWString(L"Pump (computed)"));
  EXPECT_EQ(naming.seen, (Lines{"'Current' '' | 8:'Pump'"}));
  EXPECT_EQ(tm.undoCount(), 1u);
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(o->displayName(), RWClassicWString(L"Current"));
  EXPECT_EQ(index(), (IndexSnapshot{{L"Current", o}}));
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(o->displayName(), RWClassicWString(L"Pump (computed)"));
  EXPECT_EQ(naming.seen.size(), 1u) << "undo and redo replay the rename, not the computation";
}

}  // namespace
