// The copiers and the aspect copy: what a copy takes over from its origin.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Database/DbDatabase.h"
#include "Database/DbDatabaseMgr.h"
#include "Database/DbNodeFactory.h"
#include "DbActions/DbAspectCopy.h"
#include "DbActions/DbObjAllocator.h"
#include "DbActions/DbObjCopyAllAppObjs.h"
#include "DbActions/DbObjSetGlobalUniqueId.h"
#include "KvExecute/KvExTransactionMgr.h"

namespace {

struct TaggedAspect : DbObjAspect {
  TaggedAspect(Type t, std::string v) : DbObjAspect(t), value(std::move(v)) {}
  bool isModified(const DbDomain&) const override { return false; }
  std::string value;
};

// Copies aspects of type 5 whose origin is not of object type 92.
struct CopyType5 : DbAspectCopy {
  std::vector<std::string> copied;
  bool fail = false;
  DbObjAspect::Type copiedAspectType() const override { return 5; }
  bool acceptsOrigin(const DbObj& origin) const override { return origin.objType() != 92; }
  bool copyAspect(const DbObjAspect& a, DbObj& copy) override {
    auto& t = static_cast<const TaggedAspect&>(a);
    copied.push_back(t.value);
    copy.addAspect(std::make_unique<TaggedAspect>(5, t.value));
    return !fail;
  }
};

class CopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KvExTransactionMgr::the().clear();
    origin = new DbObj;
    ASSERT_TRUE(db->addChild(origin));
    KvExAspectActionsMap::the().dbObjCopyList.add(&copier);
  }
  void TearDown() override {
    KvExAspectActionsMap::the().dbObjCopyList.remove(&copier);
    KvExTransactionMgr::the().clear();
  }
  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();
  DbObj* origin = nullptr;
  CopyType5 copier;
};

TEST_F(CopyTest, ApplicationObjectsByName) {
  origin->setAppObj(DbAppObj("a", "1"));
  origin->setAppObj(DbAppObj("b", "2"));
  origin->setAppObj(DbAppObj("a", "3"));  // replaces
  ASSERT_EQ(origin->appObjs().size(), 2u);
  EXPECT_EQ(origin->findAppObj("a")->data(), "3");
  EXPECT_EQ(origin->findAppObj("c"), nullptr);

  DbObj copy;
  copy.setAppObj(DbAppObj("b", "old"));
  copy.setAppObj(DbAppObj("own", "x"));
  ASSERT_TRUE(DbObjCopyAllAppObjs(copy, *origin).execute());
  EXPECT_EQ(copy.appObjs(), (std::vector<DbAppObj>{{"b", "2"}, {"own", "x"}, {"a", "3"}}));
  EXPECT_FALSE(DbObjCopyAllAppObjs(copy, copy).execute()) << "onto itself";
  EXPECT_TRUE(copy.removeAppObj("own"));
  EXPECT_FALSE(copy.removeAppObj("own"));
}

TEST_F(CopyTest, TheAspectCopyRunsForCopiesOnly) {
  origin->addAspect(std::make_unique<TaggedAspect>(5, "five"));
  origin->addAspect(std::make_unique<TaggedAspect>(6, "six"));
  origin->addAspect(std::make_unique<TaggedAspect>(5, "five again"));

  DbObjCreator plain;
  ASSERT_NE(DbObjAllocator(*db).create(plain), nullptr);
  EXPECT_TRUE(copier.copied.empty()) << "a new object is no copy";

  DbObjCreator copying;
  copying.setOriginId(origin->apiId());
  DbObj* copy = DbObjAllocator(*db).create(copying);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copier.copied, (std::vector<std::string>{"five", "five again"}));
  EXPECT_EQ(copy->aspectCount(), 2u);

  copier.copied.clear();
  origin->setObjType(92);
  ASSERT_NE(DbObjAllocator(*db).create(copying), nullptr);
  EXPECT_TRUE(copier.copied.empty()) << "refused origin";

  origin->setObjType(1);
  copier.fail = true;
  size_t before = db->childCount();
  EXPECT_EQ(DbObjAllocator(*db).create(copying), nullptr) << "a failing aspect copy fails the creation";
  EXPECT_EQ(db->childCount(), before);
}

TEST(DbObjSetGlobalUniqueIdTest, UndoGivesTheOldIdBack) {
  auto& tm = KvExTransactionMgr::the();
  tm.clear();
  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();
  auto* o = new DbObj;
  ASSERT_TRUE(db->addChild(o));
  ApiGlobalUniqueId a, b;
  a.bytes[0] = 1;
  b.bytes[15] = 2;
  ASSERT_TRUE(DbObjSetGlobalUniqueId(*o, a).execute());
  ASSERT_TRUE(DbObjSetGlobalUniqueId(*o, b).execute());
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(o->globalUniqueId(), a);
  ASSERT_TRUE(tm.undo());
  EXPECT_TRUE(o->globalUniqueId().isNull());
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(o->globalUniqueId(), a);
  tm.clear();
}

}  // namespace
