// The display-name index actions of the model object (the remover and the
// adder that KvObj hands the database), run through the framework.
#include <gtest/gtest.h>

#include <memory>

#include <kestrelmodel/host/KvExecute/KvExAction.h>
#include <kestrelmodel/Modify/KvObjSetDisplayName.h>
#include "src/Model/KvActionTestSupport.h"

namespace {

using kvtest::IndexSnapshot;

class KvObjDisplayNameHashTest : public kvtest::KvActionTest {
 protected:
  bool remove(KvObj& o) {
    RTAutoPtr<DbAction> a = o.createDbDisplayNameMapRemover();
    EXPECT_TRUE(a);
    return dbActionExecute(a.get());
  }
  bool restore(KvObj& o) {
    RTAutoPtr<DbAction> a = o.createDbDisplayNameMapAdder();
    EXPECT_TRUE(a);
    return dbActionExecute(a.get());
  }
};

TEST_F(KvObjDisplayNameHashTest, RemoverTakesOutAndIsUndoneByAnAdder) {
  KvObj* a = addObj(L"Alpha");
  KvObj* b = addObj(L"Alpha");  // shares the name and must stay
  ASSERT_TRUE(remove(*a));
  EXPECT_EQ(index(), (IndexSnapshot{{L"Alpha", b}}));
  EXPECT_EQ(a->displayName(), RWClassicWString(L"Alpha")) << "only the index changes";
  EXPECT_EQ(tm.undoCount(), 1u);
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(index(), (IndexSnapshot{{L"Alpha", a}, {L"Alpha", b}}));
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(index(), (IndexSnapshot{{L"Alpha", b}}));
}

TEST_F(KvObjDisplayNameHashTest, AdderPutsInAndItsUndoTakesOutWhatItMade) {
  KvObj* a = addObj(L"Alpha");
  ASSERT_TRUE(remove(*a));
  tm.clear();
  ASSERT_TRUE(restore(*a));
  EXPECT_EQ(index(), (IndexSnapshot{{L"Alpha", a}}));
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(index(), IndexSnapshot{});
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(index(), (IndexSnapshot{{L"Alpha", a}}));
}

// The name used is the one the object has when the action acts, not when it
// was made.
TEST_F(KvObjDisplayNameHashTest, ActsUnderTheNameAtActTime) {
  KvObj* a = addObj(L"Early");
  RTAutoPtr<DbAction> remover = a->createDbDisplayNameMapRemover();
  a->setDisplayName(L"Late");
  ASSERT_TRUE(dbActionExecute(remover.get()));
  EXPECT_EQ(index(), IndexSnapshot{});

  RTAutoPtr<DbAction> adder = a->createDbDisplayNameMapAdder();
  a->setDisplayName(L"Later");  // a rename puts it back in: take it out by hand
  ASSERT_TRUE(db->displayNameMap().removeNode(L"Later", a));
  ASSERT_TRUE(dbActionExecute(adder.get()));
  EXPECT_EQ(index(), (IndexSnapshot{{L"Later", a}}));
}

// Regression: an adder run on an object already in the index, once undone,
// took the object out of the index although it still bore the name; a remover
// run on an object not in it put it in on undo. Neither changes anything, so
// neither leaves an undo step.
TEST_F(KvObjDisplayNameHashTest, ActionThatChangesNothingLeavesNothingToUndo) {
  KvObj* a = addObj(L"Alpha");
  ASSERT_TRUE(KvObjSetDisplayName(*a, L"Beta").execute());
  ASSERT_TRUE(restore(*a));
  EXPECT_EQ(tm.undoCount(), 1u);
  ASSERT_TRUE(tm.undo());  // undoes the rename, not the adder
  EXPECT_EQ(index(), (IndexSnapshot{{L"Alpha", a}}));

  ASSERT_TRUE(remove(*a));
  ASSERT_TRUE(remove(*a));  // not in the index any more
  EXPECT_EQ(tm.undoCount(), 1u);
  EXPECT_EQ(tm.redoCount(), 0u) << "the first remover cut the redo history";
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(index(), (IndexSnapshot{{L"Alpha", a}}));
  EXPECT_FALSE(tm.canUndo());
}

TEST_F(KvObjDisplayNameHashTest, ObjectOutsideAnyDatabaseHasNoIndexToChange) {
  std::unique_ptr<DbNode> n(DbNodeFactory::the().create(KvObj::kType));
  auto* loose = static_cast<KvObj*>(n.get());
  loose->setDisplayName(L"Loose");
  ASSERT_TRUE(remove(*loose));
  ASSERT_TRUE(restore(*loose));
  EXPECT_EQ(tm.undoCount(), 0u);
  EXPECT_EQ(loose->displayName(), RWClassicWString(L"Loose"));
}

// A rename always leaves the object in the index under the name it sets, its
// undo included: the index keeps agreeing with the names the objects bear,
// even for an object that had been taken out.
TEST_F(KvObjDisplayNameHashTest, RenameOfAnObjectTakenOutPutsItBackIn) {
  KvObj* a = addObj(L"Alpha");
  ASSERT_TRUE(remove(*a));
  ASSERT_TRUE(KvObjSetDisplayName(*a, L"Beta").execute());
  EXPECT_EQ(index(), (IndexSnapshot{{L"Beta", a}}));
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(index(), (IndexSnapshot{{L"Alpha", a}}));
}

}  // namespace
