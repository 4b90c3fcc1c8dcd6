#include <kestrelmodel/Model/KvObj.h>

#include <gtest/gtest.h>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/Model/KvInit.h>

namespace {

// An aspect that answers a fixed modification and counts how often it was asked.
class CountingAspect : public DbObjAspect {
 public:
  CountingAspect(bool modified, int& asked) : DbObjAspect(0), modified_(modified), asked_(asked) {}
  bool isModified(const DbDomain&) const override { ++asked_; return modified_; }

 private:
  bool modified_;
  int& asked_;
};

class KvObjTest : public ::testing::Test {
 protected:
  void SetUp() override { kvInit(); }
  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();
  KvObj* add() {
    auto* o = static_cast<KvObj*>(DbNodeFactory::the().create(4));
    EXPECT_TRUE(db->addChild(o));
    return o;
  }
};

TEST_F(KvObjTest, SetDisplayNameKeepsIndexInStep) {
  KvObj* a = add();
  a->setDisplayName(L"Alpha");
  EXPECT_EQ(a->displayName(), RWClassicWString(L"Alpha"));
  EXPECT_TRUE(db->displayNameMap().contains(L"Alpha", a));
  a->setDisplayName(L"Beta");
  EXPECT_FALSE(db->displayNameMap().contains(L"Alpha", a));
  EXPECT_TRUE(db->displayNameMap().contains(L"Beta", a));
  // The same name again leaves it there once.
  a->setDisplayName(L"Beta");
  EXPECT_EQ(db->displayNameMap().count(L"Beta"), 1u);
}

TEST_F(KvObjTest, DescriptionAndDestructionLeaveIndexAlone) {
  KvObj* a = add();
  a->setDisplayName(L"A");
  size_t before = db->displayNameMap().entryCount();
  a->setDescription(L"text");
  EXPECT_EQ(a->description(), RWClassicWString(L"text"));
  EXPECT_EQ(db->displayNameMap().entryCount(), before);
  ASSERT_TRUE(db->detachChild(a));
  delete a;
  // Destroying the object does not take it out of the index; the remover
  // action does. The entry is taken out by hand before anyone could use it.
  EXPECT_EQ(db->displayNameMap().entryCount(), before);
  db->displayNameMap().clear();
}

TEST_F(KvObjTest, OutsideAnyDatabaseNameIsJustStored) {
  std::unique_ptr<DbNode> n(DbNodeFactory::the().create(4));
  auto* o = static_cast<KvObj*>(n.get());
  o->setDisplayName(L"Loose");
  EXPECT_EQ(o->displayName(), RWClassicWString(L"Loose"));
}

TEST_F(KvObjTest, IsModifiedAsksAspectsUntilOneSaysYes) {
  KvObj* a = add();
  EXPECT_FALSE(a->isModified(*db)) << "no aspects";
  int asked1 = 0, asked2 = 0, asked3 = 0;
  a->addAspect(std::make_unique<CountingAspect>(false, asked1));
  a->addAspect(std::make_unique<CountingAspect>(true, asked2));
  a->addAspect(std::make_unique<CountingAspect>(true, asked3));
  EXPECT_TRUE(a->isModified(*db));
  EXPECT_EQ(asked1, 1);
  EXPECT_EQ(asked2, 1);
  EXPECT_EQ(asked3, 0) << "asked after a modification was found";
}

}  // namespace
