// The copiers and the aspect copy: what a copy takes over from its origin.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbAspectCopy.h>
#include <kestrelmodel/host/DbActions/DbObjAllocator.h>
#include <kestrelmodel/host/Attributes/AttrMgr.h>
#include <kestrelmodel/host/DbActions/DbObjCopyAllAppObjs.h>
#include <kestrelmodel/host/DbActions/DbObjCopyAttributesByLevel.h>
#include <kestrelmodel/host/DbActions/DbObjCopyPrototypeAttributes.h>
#include <kestrelmodel/host/DbActions/DbObjSetGlobalUniqueId.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

namespace {

// The string lets a test tell which of the origin's aspects reached a copy, since two aspects can
// share a type.
struct TaggedAspect : DbObjAspect {
  TaggedAspect(Type t, std::string v) : DbObjAspect(t), value(std::move(v)) {}
  bool isModified(const DbDomain&) const override { return false; }
  std::string value;
};

// Copies aspects of type 5 whose origin is not of object type 92.
struct CopyType5 : DbAspectCopy {
  // Gets a value for each copyAspect call, in call order, even when that call then reports
  // failure.
  std::vector<std::string> copied;
  bool fail = false;
  DbObjAspect::Type copiedAspectType() const override { return 5; }
  bool acceptsOrigin(const DbObj& origin) const override { return origin.objType() != 92; }
  // The static_cast relies on the tests giving type 5 to TaggedAspects only, because
  // copiedAspectType picks by number. With fail set, the aspect has already been added when false
  // comes back, so the caller must discard a half-made copy.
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
    // The transaction manager is shared by the whole process, so steps left by another test must
    // not be undone here.
    KvExTransactionMgr::the().clear();
    origin = new DbObj;
    ASSERT_TRUE(db->addChild(origin));
    KvExAspectActionsMap::the().dbObjCopyList.add(&copier);
  }
  void TearDown() override {
    // The list holds a pointer to a member of this fixture, so it must come out before the fixture
    // ends.
    KvExAspectActionsMap::the().dbObjCopyList.remove(&copier);
    KvExTransactionMgr::the().clear();
  }
  // Declared before db, whose initializer calls it.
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
  // The origin holds a, then b. The copy's "b" takes the new data but keeps its first place, "own"
  // survives, and "a", which the copy lacked, is appended.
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
  // The origin id is what makes the creation a copy; the plain creator above has none, so the
  // copier was not asked.
  copying.setOriginId(origin->apiId());
  DbObj* copy = DbObjAllocator(*db).create(copying);
  ASSERT_NE(copy, nullptr);
  // The type 6 aspect is passed over, and the two of type 5 come in the origin's order.
  EXPECT_EQ(copier.copied, (std::vector<std::string>{"five", "five again"}));
  EXPECT_EQ(copy->aspectCount(), 2u);

  copier.copied.clear();
  // Type 92 is the one acceptsOrigin turns down. That only skips the aspect copy; the object
  // itself is still created.
  origin->setObjType(92);
  ASSERT_NE(DbObjAllocator(*db).create(copying), nullptr);
  EXPECT_TRUE(copier.copied.empty()) << "refused origin";

  origin->setObjType(1);
  copier.fail = true;
  size_t before = db->childCount();
  EXPECT_EQ(DbObjAllocator(*db).create(copying), nullptr) << "a failing aspect copy fails the creation";
  // The count shows that the half-made copy, which had already received an aspect, was not left in
  // the database.
  EXPECT_EQ(db->childCount(), before);
}

TEST_F(CopyTest, AttributesByLevelThroughTheFilter) {
  auto* domain = new DbDomain;
  ASSERT_TRUE(db->addChild(domain));
  auto* copy = new DbObj;
  ASSERT_TRUE(domain->addChild(copy));
  origin->levelAttrMgr(*db)->set("a", 1, L"origin a");
  origin->levelAttrMgr(*db)->set("b", 2, L"origin b");
  copy->levelAttrMgr(*domain)->set("a", 1, L"copy's a");
  // Constructed with true, the filter lets types through until they are switched off, so "a" of
  // type 1 passes and "b" of type 2 does not.
  AttrTypeFilter noTwo(true);
  noTwo.setTypeOff(2);

  // The last argument decides about names the copy already has: true keeps the copy's value, false
  // overwrites it. Here "a" exists on both sides, so the two runs differ only in that value.
  DbObjCopyAttributesByLevel keep(*copy, *domain, *origin, *db, noTwo, true);
  ASSERT_TRUE(keep.execute());
  const AttrMgr* got = copy->getLevelAttrMgr(*domain);
  EXPECT_EQ(got->size(), 1u) << "type 2 filtered out";
  EXPECT_EQ(got->get("a")->value(), RWClassicWString(L"copy's a"));
  ASSERT_TRUE(DbObjCopyAttributesByLevel(*copy, *domain, *origin, *db, noTwo, false).execute());
  EXPECT_EQ(got->get("a")->value(), RWClassicWString(L"origin a")) << "replaced";

  // Nothing at the origin's level: nothing to do, and no empty manager made.
  ASSERT_TRUE(DbObjCopyAttributesByLevel(*copy, *db, *origin, *domain, noTwo, true).execute());
  EXPECT_EQ(copy->getLevelAttrMgr(*db), nullptr);
  // A level that does not enclose the copy.
  auto* elsewhere = new DbDomain;
  ASSERT_TRUE(db->addChild(elsewhere));
  EXPECT_FALSE(DbObjCopyAttributesByLevel(*copy, *elsewhere, *origin, *db, noTwo, true).execute());
}

TEST_F(CopyTest, ThePrototypeOfAnInstance) {
  ApiDocumentRef doc;
  doc.setDocument(DbMemoryDocument());
  DbDatabase* protoDb = mgr.createDatabase(doc);
  auto* protoDomain = new DbDomain;
  // The components 2 and 7 are repeated below the instance domain, because a prototype is found by
  // its path.
  ASSERT_TRUE(protoDb->addChild(protoDomain, 2));
  auto* proto = new DbObj;
  ASSERT_TRUE(protoDomain->addChild(proto, 7));
  // The instance domain at 5, inside a domain at 4 of the database.
  auto* outer = new DbDomain;
  ASSERT_TRUE(db->addChild(outer, 4));
  auto* inst = new DbDomain;
  ASSERT_TRUE(outer->addChild(inst, 5));
  // Sharing the document with protoDb is what makes this domain an instance of that database.
  inst->setDocumentRef(doc);
  auto* instDomain = new DbDomain;
  ASSERT_TRUE(inst->addChild(instDomain, 2));
  auto* instance = new DbObj;
  ASSERT_TRUE(instDomain->addChild(instance, 7));

  // The instance has the key 4, 5, 2, 7. Without the part up to the instance domain, 4, 5, the
  // path 2, 7 remains, and in protoDb that is proto.
  EXPECT_EQ(DbObjCopyPrototypeAttributes::prototypeOf(*instance), proto);
  EXPECT_EQ(DbObjCopyPrototypeAttributes::prototypeOf(*origin), nullptr) << "no instance domain";
  EXPECT_EQ(DbObjCopyPrototypeAttributes::prototypeOf(*proto), nullptr) << "its database's own document";
  auto* noProto = new DbObj;
  // Its path below the instance domain is 2, 8, and protoDb has nothing there.
  ASSERT_TRUE(instDomain->addChild(noProto, 8));
  EXPECT_EQ(DbObjCopyPrototypeAttributes::prototypeOf(*noProto), nullptr);

  proto->levelAttrMgr(*protoDb)->set("p", 1, L"proto");
  auto* copy = new DbObj;
  ASSERT_TRUE(outer->addChild(copy));
  copy->levelAttrMgr(*outer)->set("own", 1, L"own");
  ASSERT_TRUE(DbObjCopyPrototypeAttributes(*copy, *instance).execute());
  // The attribute was set at the level of protoDb, yet it arrives at the level of the domain that
  // holds the copy, beside the copy's own attribute.
  EXPECT_EQ(copy->getLevelAttrMgr(*outer)->get("p")->value(), RWClassicWString(L"proto"));
  EXPECT_EQ(copy->getLevelAttrMgr(*outer)->size(), 2u);
  mgr.closeDatabase(protoDb);
}

TEST(DbObjSetGlobalUniqueIdTest, UndoGivesTheOldIdBack) {
  auto& tm = KvExTransactionMgr::the();
  tm.clear();
  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();
  auto* o = new DbObj;
  ASSERT_TRUE(db->addChild(o));
  ApiGlobalUniqueId a, b;
  // The two ids differ from the null id and from each other in a single byte at opposite ends, so
  // a comparison that missed either end would show.
  a.bytes[0] = 1;
  b.bytes[15] = 2;
  // Executed outside a begin and commit, each action becomes an undo step of its own, so two undos
  // lead back to the null id.
  ASSERT_TRUE(DbObjSetGlobalUniqueId(*o, a).execute());
  ASSERT_TRUE(DbObjSetGlobalUniqueId(*o, b).execute());
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(o->globalUniqueId(), a);
  ASSERT_TRUE(tm.undo());
  EXPECT_TRUE(o->globalUniqueId().isNull());
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(o->globalUniqueId(), a);
  // The steps refer to an object of the local database, so they must go before mgr does.
  tm.clear();
}

}  // namespace
