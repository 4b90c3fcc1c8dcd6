#include <kestrelmodel/Traverse/KvDomainAttrClimber.h>

#include <gtest/gtest.h>

#include <kestrelmodel/host/Attributes/AttrMgr.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>

namespace {

// db > d3 > d2 > d1 > obj: d1 is the nearest domain (level 1), db the fourth.
class KvDomainAttrClimberTest : public ::testing::Test {
 protected:
  DbDomain* addDomain(DbDomain& in) {
    auto* d = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
    EXPECT_TRUE(in.addChild(d));
    return d;
  }
  // The object's manager at the level of `d`, holding `name` when given.
  AttrMgr& managerAt(DbDomain& d, const char* name = nullptr, const wchar_t* value = L"") {
    AttrMgr* m = obj->levelAttrMgr(d);
    EXPECT_NE(m, nullptr);
    if (name) m->set(name, 7, value);
    return *m;
  }
  // Runs a climb through the climber's base, as the framework holds it.
  static bool climb(DbDomainClimber<const DbDomain>& c, const DbNode& from) { return c.climb(from); }

  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();
  DbDomain* d3 = addDomain(*db);
  DbDomain* d2 = addDomain(*d3);
  DbDomain* d1 = addDomain(*d2);
  DbObj* obj = [this] {
    auto* o = static_cast<DbObj*>(DbNodeFactory::the().create(DbNode::kObjType));
    EXPECT_TRUE(d1->addChild(o));
    return o;
  }();
};

TEST_F(KvDomainAttrClimberTest, FindsTheAttributeOnTheNearestDomainThatHasIt) {
  struct Case {
    const char* what;
    std::vector<int> managers;   // levels (1 = d1) at which the object has a manager
    std::vector<int> holding;    // of those, the levels whose manager holds the name
    bool found;
    int level;
    const wchar_t* value;
  } cases[] = {
      {"nearest domain", {1}, {1}, true, 1, L"v1"},
      {"managers at the first and third, the name at the third", {1, 3}, {3}, true, 3, L"v3"},
      {"domains without a manager still count", {4}, {4}, true, 4, L"v4"},
      {"the nearest one wins", {2, 4}, {2, 4}, true, 2, L"v2"},
      {"found nowhere", {1, 2, 3, 4}, {}, false, 4, nullptr},
      {"no manager anywhere", {}, {}, false, 4, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DbDomain* levels[] = {nullptr, d1, d2, d3, db};
    // A fresh object per case: an empty manager is not the same as none.
    DbObj* o = static_cast<DbObj*>(DbNodeFactory::the().create(DbNode::kObjType));
    ASSERT_TRUE(d1->addChild(o));
    for (int l : c.managers) o->levelAttrMgr(*levels[l]);
    for (int l : c.holding) o->levelAttrMgr(*levels[l])->set("name", 7, L"v" + std::to_wstring(l));

    KvDomainAttrClimber climber(*o, "name");
    EXPECT_EQ(climb(climber, *o), c.found);
    EXPECT_EQ(climber.hasAttribute(), c.found);
    EXPECT_EQ(climber.level(), c.level);
    if (c.found) {
      EXPECT_EQ(&climber.attribute(), o->getLevelAttrMgr(*levels[c.level])->get("name"));
      EXPECT_EQ(climber.attribute().value(), RWClassicWString(c.value));
    }
  }
}

// The climb's steps, one by one, through the base the framework calls.
TEST_F(KvDomainAttrClimberTest, AManagerWithoutTheNameClearsAnEarlierFind) {
  managerAt(*d1, "name", L"near");
  managerAt(*d2);
  KvDomainAttrClimber climber(*obj, "name");
  DbDomainClimber<const DbDomain>& base = climber;
  base.init(*d1);
  base.action(*d1);
  EXPECT_TRUE(base.condition(*d1));
  base.action(*d3);  // no manager: the find stays
  EXPECT_TRUE(climber.hasAttribute());
  base.action(*d2);  // a manager without the name: the find is cleared
  EXPECT_FALSE(climber.hasAttribute());
  EXPECT_FALSE(base.condition(*d2));
  EXPECT_EQ(climber.level(), 3);
}

TEST_F(KvDomainAttrClimberTest, ACopyAfterAClimbKeepsAttributeAndLevel) {
  managerAt(*d2, "name", L"here");
  KvDomainAttrClimber climber(*obj, "name");
  ASSERT_TRUE(climb(climber, *obj));
  KvDomainAttrClimber copy(climber);
  EXPECT_EQ(copy.level(), 2);
  ASSERT_TRUE(copy.hasAttribute());
  EXPECT_EQ(&copy.attribute(), &climber.attribute());
  // The copy counts on its own.
  DbDomainClimber<const DbDomain>& base = copy;
  base.init(*d1);
  EXPECT_EQ(copy.level(), 0);
  EXPECT_EQ(climber.level(), 2);
}

TEST_F(KvDomainAttrClimberTest, InitResetsTheLevelOnly) {
  managerAt(*d3, "name", L"far");
  KvDomainAttrClimber climber(*obj, "name");
  ASSERT_TRUE(climb(climber, *obj));
  EXPECT_EQ(climber.level(), 3);
  DbDomainClimber<const DbDomain>& base = climber;
  base.init(*d1);
  EXPECT_EQ(climber.level(), 0);
  EXPECT_TRUE(climber.hasAttribute());
  EXPECT_TRUE(base.condition(*d1)) << "true at once: the attribute is still stored";
  // A second climb stops at the first domain with what the first climb found.
  EXPECT_TRUE(climb(climber, *obj));
  EXPECT_EQ(climber.level(), 1);
}

TEST_F(KvDomainAttrClimberTest, NothingFoundIsNoCrash) {
  KvDomainAttrClimber climber(*obj, "name");
  EXPECT_FALSE(climb(climber, *obj));
  EXPECT_FALSE(climber.hasAttribute());
  EXPECT_DEBUG_DEATH(
      {
        AttrObj& none = climber.attribute();
        EXPECT_TRUE(none.name().isNull());
        none.setValue(L"scribbled");
        EXPECT_TRUE(climber.attribute().value().isNull()) << "each caller gets a fresh empty attribute";
      },
      "no attribute found");
  KvDomainAttrClimber fromDatabase(*db, "name");
  EXPECT_FALSE(climb(fromDatabase, *db)) << "a database has no domain above it";
  EXPECT_EQ(fromDatabase.level(), 0);
}

}  // namespace
