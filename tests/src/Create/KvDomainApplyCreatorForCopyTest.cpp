#include <kestrelmodel/Create/KvDomainApplyCreatorForCopy.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Attributes/AttrMgr.h>
#include <kestrelmodel/Create/KvAspectCopy.h>
#include <kestrelmodel/Create/KvObjCreator.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Model/KvObj.h>

namespace {

// The creator of a copy: names the origin; `specific` may give the copy
// attributes of its own before the copiers run.
class CopyCreator : public KvObjCreator {
 public:
  CopyCreator(const DbObj& origin, const char* name) : KvObjCreator(RWClassicCString(name)) {
    setOriginId(origin.apiId());
  }
  std::function<void(DbObj&)> specific;
  KvExAspectActionList& aspectActionTypeList() const override { return KvExAspectActionsMap::the().dbObjCopyList; }
  RTAutoPtr<KvExAction> createUndoAction() override { return RTAutoPtr<KvExAction>(); }
  bool specificAct() override {
    if (specific) specific(object());
    return true;
  }
};

// A module's aspect copy; exposes the service the base offers it.
class ModuleAspectCopy : public KvAspectCopy {
 public:
  using KvAspectCopy::applyCreatorToCreateCopy;
  DbObjAspect::Type copiedAspectType() const override { return 1; }
  bool acceptsOrigin(const DbObj&) const override { return true; }
  bool copyAspect(const DbObjAspect&, DbObj&) override { return true; }
};

// The value of attribute `name` of `o` at `level`, or "-" when there is none.
std::string attr(const DbObj& o, const DbDomain& level, const char* name) {
  const AttrMgr* m = o.getLevelAttrMgr(level);
  const AttrObj* a = m ? m->get(name) : nullptr;
  return a ? a->value().toUtf8().str() : "-";
}

// A database with domains A and B; the origin lies in A under key 5, with two
// application objects and attributes at A's level and the database's, one of
// each of attribute type 13.
class ApplyCreatorForCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvInit();
    apiErr.setSilent(true);
    apiErr.clear();
    tm.clear();
    a = addDomain(*db);
    b = addDomain(*db);
    origin = addKvObj(*a, 5);
    origin->setAppObj(DbAppObj("mod1", "x"));
    origin->setAppObj(DbAppObj("mod2", "y"));
    AttrMgr* atA = origin->levelAttrMgr(*a);
    atA->set("ownA", 1, L"a");
    atA->set("skipA", 13, L"13");
    AttrMgr* atDb = origin->levelAttrMgr(*db);
    atDb->set("cell", 2, L"c");
    atDb->set("skip", 13, L"13");
  }
  void TearDown() override {
    tm.clear();
    mgr.closeDatabase(db);
    apiErr.clear();
  }
  static DbDomain* addDomain(DbDomain& in) {
    auto* d = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
    EXPECT_TRUE(in.addChild(d));
    return d;
  }
  static KvObj* addKvObj(DbDomain& in, ApiProtoKey key = 0) {
    auto* o = static_cast<KvObj*>(DbNodeFactory::the().create(KvObj::kType));
    EXPECT_TRUE(in.addChild(o, key));
    return o;
  }

  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  DbDatabaseMgr& mgr = DbDatabaseMgr::the();  // the origin is found by id here
  DbDatabase* db = mgr.createDatabase();
  DbDomain* a = nullptr;
  DbDomain* b = nullptr;
  KvObj* origin = nullptr;
};

struct CopyCase {
  const char* name;
  ApiObjType::Type originType;
  bool keepProtoKey;
  bool intoOtherDomain;
  ApiProtoKey expectedKey;  // in B (empty) the next free key is 1, in A 6
};

const CopyCase kCopyCases[] = {
    {"other_domain_keep_key", 1, true, true, 5},
    {"other_domain_new_key", 1, false, true, 1},
    {"own_domain_keep_key", 1, true, false, 6},
    {"own_domain_new_key", 1, false, false, 6},
    {"type92_other_domain_keep_key", 92, true, true, 5},
    {"type92_other_domain_new_key", 92, false, true, 1},
    {"type92_own_domain_keep_key", 92, true, false, 6},
};

class CopyTable : public ApplyCreatorForCopyTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyTable, TheCopyHasTheOriginsDataAndTheRightKey) {
  const CopyCase& c = GetParam();
  origin->setObjType(c.originType);
  DbDomain& target = c.intoOtherDomain ? *b : *a;
  CopyCreator creator(*origin, "Copy");
  KvDomainApplyCreatorForCopy apply(target, &creator, c.keepProtoKey);
  ASSERT_TRUE(apply.execute());
  auto* copy = dynamic_cast<KvObj*>(apply.newObject());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->domain(), &target);
  EXPECT_EQ(copy->protoKey(), c.expectedKey);
  EXPECT_EQ(copy->displayName(), RWClassicWString(L"Copy"));
  EXPECT_EQ(copy->appObjs(), origin->appObjs());

  if (c.originType == 92) {
    // Between the owning domains.
    EXPECT_EQ(attr(*copy, target, "ownA"), "a");
    EXPECT_EQ(attr(*copy, target, "skipA"), "-") << "type 13 is never copied";
    EXPECT_EQ(copy->getLevelAttrMgr(*db), nullptr);
  } else {
    // At the copy's database level on both sides.
    EXPECT_EQ(attr(*copy, *db, "cell"), "c");
    EXPECT_EQ(attr(*copy, *db, "skip"), "-") << "type 13 is never copied";
    EXPECT_EQ(copy->getLevelAttrMgr(target), nullptr);
  }
  EXPECT_EQ(origin->getLevelAttrMgr(*a)->size(), 2u) << "the origin is left as it was";

  // The copy is one undoable creation, data and all.
  ApiId id = copy->apiId();
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, id), nullptr);
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, id), copy);
  EXPECT_EQ(copy->appObjs().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Origins, CopyTable, ::testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplyCreatorForCopyTest, WhatTheCopyAlreadyHasIsKeptAtTheDatabaseLevelOnly) {
  struct Row {
    ApiObjType::Type originType;
    const char* expected;
  } rows[] = {{1, "mine"}, {92, "a"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.originType);
    origin->setObjType(r.originType);
    CopyCreator creator(*origin, "Copy");
    creator.specific = [&](DbObj& copy) {
      copy.levelAttrMgr(*db)->set("cell", 2, L"mine");
      copy.levelAttrMgr(*b)->set("ownA", 1, L"mine");
    };
    KvDomainApplyCreatorForCopy apply(*b, &creator, false);
    ASSERT_TRUE(apply.execute());
    const DbDomain& level = r.originType == 92 ? static_cast<const DbDomain&>(*b) : *db;
    EXPECT_EQ(attr(*apply.newObject(), level, r.originType == 92 ? "ownA" : "cell"), r.expected);
  }
}

TEST_F(ApplyCreatorForCopyTest, PrototypeAttributesOfAnInstance) {
  // The prototype database, and an instance domain at 3 holding its document.
  ApiDocumentRef protoDoc;
  protoDoc.setDocument(DbMemoryDocument());
  DbDatabase* protoDb = mgr.createDatabase(protoDoc);
  KvObj* proto = addKvObj(*protoDb, 4);
  proto->levelAttrMgr(*protoDb)->set("fromProto", 3, L"p");
  DbDomain* inst = addDomain(*db);
  inst->setDocumentRef(protoDoc);
  KvObj* instance = addKvObj(*inst, 4);
  instance->setAppObj(DbAppObj("m", "i"));

  CopyCreator intoB(*instance, "InB");
  KvDomainApplyCreatorForCopy applyB(*b, &intoB, true);
  ASSERT_TRUE(applyB.execute());
  EXPECT_EQ(attr(*applyB.newObject(), *b, "fromProto"), "p") << "at the copy's owning domain";
  EXPECT_EQ(applyB.newObject()->protoKey(), 4u);

  // A copy directly in its database takes no prototype attributes.
  CopyCreator intoDb(*instance, "InDb");
  KvDomainApplyCreatorForCopy applyDb(*db, &intoDb, false);
  ASSERT_TRUE(applyDb.execute());
  EXPECT_EQ(attr(*applyDb.newObject(), *db, "fromProto"), "-");

  // An origin that is no instance has no prototype attributes to give.
  CopyCreator plain(*origin, "Plain");
  KvDomainApplyCreatorForCopy applyPlain(*b, &plain, false);
  ASSERT_TRUE(applyPlain.execute());
  EXPECT_EQ(attr(*applyPlain.newObject(), *b, "fromProto"), "-");
  tm.clear();
  mgr.closeDatabase(protoDb);
}

TEST_F(ApplyCreatorForCopyTest, FailuresLeaveTheCallersPointerAlone) {
  ModuleAspectCopy aspectCopy;
  KvObj* inB = addKvObj(*b, 5);  // takes the origin's key in B
  DbObj* const untouched = reinterpret_cast<DbObj*>(uintptr_t{0x1000});

  // The allocation fails: no object, no copier.
  {
    CopyCreator creator(*origin, "Copy");
    DbObj* out = untouched;
    EXPECT_FALSE(aspectCopy.applyCreatorToCreateCopy(inB, &creator, out, true));
    EXPECT_EQ(out, untouched);
    ASSERT_EQ(apiErr.reports().size(), 1u);
    EXPECT_EQ(apiErr.reports()[0].code, "DBACTIONS_ALLOCATOR_KEY_TAKEN");
    KvDomainApplyCreatorForCopy apply(*b, &creator, true);
    EXPECT_FALSE(apply.execute());
    EXPECT_EQ(apply.newObject(), nullptr);
    EXPECT_EQ(b->childCount(), 1u);
  }
  // An originId that names no node.
  {
    CopyCreator creator(*origin, "Copy");
    creator.setOriginId(ApiId(db->id(), ApiKey({99})));
    DbObj* out = untouched;
    EXPECT_FALSE(aspectCopy.applyCreatorToCreateCopy(inB, &creator, out, false));
    EXPECT_EQ(out, untouched);
  }
  // The copy is made in a domain outside any database, so its cell-level
  // attributes have no level to go to: false, though the object exists.
  {
    std::unique_ptr<DbNode> looseNode(DbNodeFactory::the().create(DbNode::kDomainType));
    auto& loose = static_cast<DbDomain&>(*looseNode);
    KvObj* inLoose = addKvObj(loose);
    CopyCreator creator(*origin, "Copy");
    DbObj* out = untouched;
    EXPECT_FALSE(aspectCopy.applyCreatorToCreateCopy(inLoose, &creator, out, false));
    EXPECT_EQ(out, untouched);
    EXPECT_EQ(loose.childCount(), 2u) << "the copy was made";
    tm.clear();  // undo steps refer to the loose domain's nodes
  }
  // Success stores the copy.
  {
    CopyCreator creator(*origin, "Copy");
    DbObj* out = untouched;
    ASSERT_TRUE(aspectCopy.applyCreatorToCreateCopy(inB, &creator, out, false));
    ASSERT_NE(out, untouched);
    EXPECT_EQ(out->domain(), b);
  }
  DbObj* out = untouched;
  EXPECT_FALSE(aspectCopy.applyCreatorToCreateCopy(nullptr, nullptr, out, false));
  EXPECT_EQ(out, untouched);
}

}  // namespace
