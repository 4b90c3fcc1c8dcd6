/*
 * Tests named attributes in three parts: the AttrMgr container, the on/off AttrTypeFilter, and the
 * managers that a database object keeps for the domains enclosing it. For the last part a fixture
 * builds a small tree through the node factory. There levelAttrMgr makes a manager on first use,
 * while getLevelAttrMgr only looks one up and answers null until then. Domains that do not enclose
 * the object are refused by both.
 */
#include <kestrelmodel/host/Attributes/AttrMgr.h>

#include <gtest/gtest.h>

#include <kestrelmodel/host/Attributes/AttrTypeFilter.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>

namespace {

TEST(AttrMgrTest, AttributesByName) {
  AttrMgr m;
  EXPECT_EQ(m.get("colour"), nullptr);
  EXPECT_TRUE(m.add(AttrObj("colour", 3, L"red")));
  EXPECT_FALSE(m.add(AttrObj("colour", 4, L"blue"))) << "a taken name";
  EXPECT_FALSE(m.add(AttrObj("", 4, L"x"))) << "no name";
  AttrObj* colour = m.get("colour");
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->type(), 3);
  EXPECT_EQ(colour->value(), RWClassicWString(L"red"));

  // set changes an attribute in place: pointers handed out stay good.
  EXPECT_EQ(m.set("colour", 5, L"green"), colour);
  EXPECT_EQ(colour->type(), 5);
  EXPECT_EQ(colour->value(), RWClassicWString(L"green"));
  // Unlike add, which refuses a taken name, set creates a missing attribute and overwrites an
  // existing one; both refuse the empty name.
  AttrObj* size = m.set("size", 1, L"10");
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->name(), "size");
  EXPECT_EQ(m.set("", 1, L"x"), nullptr);

  std::vector<const AttrObj*> all = m.attributes();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->name(), "colour");
  EXPECT_EQ(all[1]->name(), "size");

  EXPECT_TRUE(m.remove("colour"));
  EXPECT_FALSE(m.remove("colour"));
  EXPECT_EQ(m.get("colour"), nullptr);
  EXPECT_EQ(m.size(), 1u);
}

TEST(AttrMgrTest, CopiesOwnTheirAttributes) {
  AttrMgr a;
  a.set("x", 1, L"one");
  AttrMgr b(a);
  b.set("x", 2, L"two");
  EXPECT_EQ(a.get("x")->value(), RWClassicWString(L"one"));
  // Different addresses show a deep copy: with shared attributes, setting x through b would have
  // changed the value read through a.
  EXPECT_NE(a.get("x"), b.get("x"));
  a = b;
  EXPECT_EQ(a.get("x")->value(), RWClassicWString(L"two"));
  const AttrMgr& same = a;
  // Self-assignment: an operator that emptied its own list before copying would leave size 0 here,
  // not 1.
  a = same;
  EXPECT_EQ(a.size(), 1u);
}

TEST(AttrTypeFilterTest, AllOnOrAllOffWithExceptions) {
  AttrTypeFilter allOn(true);
  allOn.setTypeOff(13);
  EXPECT_FALSE(allOn.isTypeOn(13));
  // Type 12 was never set, so it still follows the default given to the constructor.
  EXPECT_TRUE(allOn.isTypeOn(12));
  allOn.setTypeOn(13);
  EXPECT_TRUE(allOn.isTypeOn(13));

  AttrTypeFilter allOff(false);
  EXPECT_FALSE(allOff.isTypeOn(1));
  allOff.setTypeOn(1);
  EXPECT_TRUE(allOff.isTypeOn(1));
  allOff.setTypeOff(1);
  EXPECT_FALSE(allOff.isTypeOn(1));
}

// db > outer > inner > obj, and a sibling domain beside outer.
class LevelAttrMgrTest : public ::testing::Test {
 protected:
  template <class T>
  T* add(DbDomain& in, DbNode::Type type) {
    // The cast is unchecked, so T must match the type asked for. Once addChild succeeds, the
    // domain owns the node and the test must not delete it.
    auto* n = static_cast<T*>(DbNodeFactory::the().create(type));
    EXPECT_TRUE(in.addChild(n));
    return n;
  }
  // Members are initialised in declaration order, so the manager must come first and each domain
  // before the nodes put into it.
  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();
  DbDomain* outer = add<DbDomain>(*db, DbNode::kDomainType);
  DbDomain* sibling = add<DbDomain>(*db, DbNode::kDomainType);
  DbDomain* inner = add<DbDomain>(*outer, DbNode::kDomainType);
  DbObj* obj = add<DbObj>(*inner, DbNode::kObjType);
};

TEST_F(LevelAttrMgrTest, OneManagerPerEnclosingLevel) {
  // The casts give the braced list a single element type; db is a DbDatabase* and would otherwise
  // stop the deduction.
  for (const DbDomain* level : {static_cast<const DbDomain*>(inner), static_cast<const DbDomain*>(outer),
                                static_cast<const DbDomain*>(db)})
    EXPECT_EQ(obj->getLevelAttrMgr(*level), nullptr) << "none before first use";
  AttrMgr* atInner = obj->levelAttrMgr(*inner);
  AttrMgr* atDb = obj->levelAttrMgr(*db);
  ASSERT_NE(atInner, nullptr);
  ASSERT_NE(atDb, nullptr);
  EXPECT_NE(atInner, atDb);
  EXPECT_EQ(obj->levelAttrMgr(*inner), atInner) << "made once";
  EXPECT_EQ(obj->getLevelAttrMgr(*inner), atInner);
  // Managers at inner and db do not bring one into being at outer, the level between them.
  EXPECT_EQ(obj->getLevelAttrMgr(*outer), nullptr);
  atInner->set("a", 1, L"v");
  const DbNode& asNode = *obj;
  EXPECT_EQ(asNode.getLevelAttrMgr(*inner)->get("a")->value(), RWClassicWString(L"v"));
}

TEST_F(LevelAttrMgrTest, NoManagerForADomainThatDoesNotEncloseTheObject) {
  // A manager kept for such a domain could outlive it.
  EXPECT_EQ(obj->levelAttrMgr(*sibling), nullptr);
  EXPECT_EQ(inner->levelAttrMgr(*inner), nullptr) << "a domain is no level of its own";
  DbObj* loose = static_cast<DbObj*>(DbNodeFactory::the().create(DbNode::kObjType));
  EXPECT_EQ(loose->levelAttrMgr(*db), nullptr) << "an object in no domain has no levels";
  // Never added to a domain, so it still belongs to the test.
  delete loose;
  // The refused request above must not have left a manager behind.
  EXPECT_EQ(obj->getLevelAttrMgr(*sibling), nullptr);
}

TEST_F(LevelAttrMgrTest, ManagersEndWithTheirObject) {
  // Under the sanitizers: a leak or a double end shows here.
  obj->levelAttrMgr(*inner)->set("a", 1, L"v");
  // inner plays both parts: it is a level for obj and itself holds a manager for outer. Deleting
  // it takes obj along, so both managers must be freed, each exactly once.
  inner->levelAttrMgr(*outer)->set("b", 2, L"w");
  EXPECT_TRUE(outer->deleteChild(inner));
}

// A node that is no database object.
class BareNode : public DbNode {
 public:
  Type type() const override { return 99; }
};

TEST(DbNodeLevelAttrMgrTest, ANodeThatIsNoObjectHasNoAttributes) {
  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();
  auto* node = new BareNode;
  ASSERT_TRUE(db->addChild(node));
  // db does enclose this node, yet the lookup must answer null rather than treat the node as an
  // object.
  EXPECT_EQ(node->getLevelAttrMgr(*db), nullptr);
}

}  // namespace
