/*
 * Checks the helpers that find a node by its identifier and those that translate identifiers
 * between a prototype database and a domain standing for it in another database. The fixture
 * builds both databases for each test and links them by giving the instance domain the prototypes'
 * document reference. Translating to an instance puts the domain's key in front and changes the
 * database id; translating back strips that prefix. The expected keys are literals, so they depend
 * on the order in which SetUp adds nodes.
 */
#include <kestrelmodel/Model/KvIdentifierHelpers.h>

#include <gtest/gtest.h>

#include <memory>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Model/KvObj.h>

namespace {

// A model object of an application's own class that answers another node type.
class OtherTypeKvObj : public KvObj {
 public:
  // Differs from KvObj::kType, so a cast to KvObj succeeds while a comparison of types fails.
  Type type() const override { return 77; }
};

// An instance domain at key 1.1 of its database, holding the document of a
// second database (the prototypes): p1 at 1, a domain at 2 with p2 at 2.1.
class IdentifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvInit();
    protoDoc.setDocument(DbMemoryDocument());
    protoDb = mgr.createDatabase(protoDoc);
    ASSERT_NE(protoDb, nullptr);
    p1 = addKvObj(*protoDb);
    protoDomain = addDomain(*protoDb);
    p2 = addKvObj(*protoDomain);

    instDb = mgr.createDatabase();
    // The extra level gives the instance domain a two-component key, so the tests cover a prefix
    // longer than one.
    DbDomain* outer = addDomain(*instDb);
    inst = addDomain(*outer);
    inst->setDocumentRef(protoDoc);
    ASSERT_EQ(inst->key(), ApiKey({1, 1}));
    ASSERT_EQ(p2->key(), ApiKey({2, 1}));
  }
  // The manager belongs to the process, so databases left open would outlast the test.
  void TearDown() override {
    mgr.closeDatabase(instDb);
    mgr.closeDatabase(protoDb);
  }
  static KvObj* addKvObj(DbDomain& d) {
    // Needs kvInit to have run, since that registers the allocator for this type.
    auto* o = static_cast<KvObj*>(DbNodeFactory::the().create(KvObj::kType));
    EXPECT_TRUE(d.addChild(o));
    return o;
  }
  static DbDomain* addDomain(DbDomain& d) {
    auto* o = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
    EXPECT_TRUE(d.addChild(o));
    return o;
  }

  // The node lookups of the helpers go to the process's database manager.
  DbDatabaseMgr& mgr = DbDatabaseMgr::the();
  ApiDocumentRef protoDoc;
  DbDatabase* protoDb = nullptr;
  DbDatabase* instDb = nullptr;
  KvObj* p1 = nullptr;
  KvObj* p2 = nullptr;
  DbDomain* protoDomain = nullptr;
  DbDomain* inst = nullptr;
};

TEST_F(IdentifierTest, DbObjAndTheTypeCheck) {
  EXPECT_EQ(dbObj(p2->apiId()), p2);
  EXPECT_EQ(dbObj(protoDomain->apiId()), protoDomain) << "no type check";
  EXPECT_EQ(dbObj(ApiId(protoDb->id(), ApiKey({9}))), nullptr);
  EXPECT_EQ(dbObj(ApiId()), nullptr) << "the null identifier";

  EXPECT_EQ(apiIdtoKvObjWithTypeCheck(p2->apiId()), p2);
  EXPECT_EQ(apiIdtoKvObjWithTypeCheck(protoDomain->apiId()), nullptr);
  EXPECT_EQ(apiIdtoKvObjWithTypeCheck(ApiId(protoDb->id(), ApiKey({9}))), nullptr);
  // Made with new because the factory, asked for KvObj::kType, would give a plain KvObj.
  auto* other = new OtherTypeKvObj;
  ASSERT_TRUE(protoDb->addChild(other));
  EXPECT_EQ(dbObj(other->apiId()), other);
  EXPECT_EQ(apiIdtoKvObjWithTypeCheck(other->apiId()), nullptr) << "a KvObj class answering another type";
}

TEST_F(IdentifierTest, ConvertsBothWaysAndBack) {
  struct Row {
    KvObj* proto;
    // The domain's key 1.1 followed by the prototype's key: p2 at 2.1 becomes 1.1.2.1.
    ApiKey instKey;
  } rows[] = {{p1, ApiKey({1, 1, 1})}, {p2, ApiKey({1, 1, 2, 1})}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.instKey.toString());
    ApiId instId;
    ASSERT_TRUE(protoApiIdToInst(*inst, r.proto->apiId(), instId));
    EXPECT_EQ(instId, ApiId(instDb->id(), r.instKey));
    ApiId back;
    ASSERT_TRUE(instApiIdToProto(*inst, instId, back));
    EXPECT_EQ(back, r.proto->apiId());
    EXPECT_EQ(dbObj(back), r.proto);
  }
}

TEST_F(IdentifierTest, InstanceToPrototypeLooksOnlyAtTheKey) {
  ApiId proto;
  // One component below the domain gives a one-component prototype key,
  // whatever database the instance identifier names.
  ASSERT_TRUE(instApiIdToProto(*inst, ApiId(ApiDatabaseId(999), ApiKey({1, 1, 5})), proto));
  // Stripping 1.1 from 1.1.5 leaves 5, where the prototype database has no node; the conversion
  // succeeds all the same.
  EXPECT_EQ(proto, ApiId(protoDb->id(), ApiKey({5})));
}

TEST_F(IdentifierTest, MismatchesAnswerFalseAndLeaveTheOutputAlone) {
  // All the calls below share one output, so the single comparison at the end catches a write by
  // any of them.
  const ApiId sentinel(ApiDatabaseId(4242), ApiKey({4, 2}));
  DbDomain* plain = addDomain(*instDb);  // holds no document
  KvObj* notProto = addKvObj(*instDb);

  ApiId out = sentinel;
  // Agrees with 1.1 in the first component only, so a partial prefix match must not pass.
  EXPECT_FALSE(instApiIdToProto(*inst, ApiId(instDb->id(), ApiKey({1, 2, 5})), out)) << "outside the domain";
  EXPECT_FALSE(instApiIdToProto(*inst, ApiId(instDb->id(), ApiKey({1})), out)) << "the domain's parent";
  EXPECT_FALSE(instApiIdToProto(*plain, ApiId(instDb->id(), plain->key()), out)) << "no document";
  EXPECT_FALSE(protoApiIdToInst(*inst, notProto->apiId(), out)) << "not of the document's database";
  // Unlike the opposite direction, this one requires the node to exist.
  EXPECT_FALSE(protoApiIdToInst(*inst, ApiId(protoDb->id(), ApiKey({9})), out)) << "names no node";
  EXPECT_FALSE(protoApiIdToInst(*plain, p1->apiId(), out)) << "no document";
  // No domain takes this node, so the test owns it. It does hold the document, leaving the absent
  // database as the reason for refusal.
  std::unique_ptr<DbNode> loose(DbNodeFactory::the().create(DbNode::kDomainType));
  static_cast<DbDomain&>(*loose).setDocumentRef(protoDoc);
  EXPECT_FALSE(protoApiIdToInst(static_cast<DbDomain&>(*loose), p1->apiId(), out)) << "a domain in no database";
  EXPECT_EQ(out, sentinel);
}

}  // namespace
