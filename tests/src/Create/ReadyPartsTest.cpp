// The ready creation parts: the basic creator, the domain allocator and
// creator, the id generator.
#include <gtest/gtest.h>

#include <set>

#include <kestrelmodel/Create/KvDomainAllocator.h>
#include <kestrelmodel/Create/KvDomainCreator.h>
#include <kestrelmodel/Create/KvGlobalUniqueIdGenerator.h>
#include <kestrelmodel/Create/KvObjAllocator.h>
#include <kestrelmodel/Create/KvObjBasicCreator.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/host/ApiBaseKv/ApiObjObserverData.h>
#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/KvExecute/KvExAspectAction.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

namespace {

// Counts its runs and returns true, so it lets the creation it is attached to go on.
struct CountingAspect : KvExAspectAction {
  int runs = 0;
  bool act() override {
    ++runs;
    return true;
  }
};

// Keeps the ids in the order they are told, so a test can check both how many notifications came
// and which object the last one was about. Returning true accepts the change.
struct CountingObserver : ApiBaseObserverAct {
  std::vector<ApiId> modified;
  bool objModified(const ApiId& id, ApiObjObserverData*) override {
    modified.push_back(id);
    return true;
  }
};

class ReadyPartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvInit();
    apiErr.clear();
    tm.clear();
    // The list and the observer manager are given addresses of fixture members. TearDown must take
    // both out again, or later tests would call into a destroyed fixture.
    KvExAspectActionsMap::the().dbObjCreateList.add(&createRuns);
    KvExObserverMgr::the().addObserverForAll(&observer);
  }
  void TearDown() override {
    KvExAspectActionsMap::the().dbObjCreateList.remove(&createRuns);
    KvExObserverMgr::the().removeObserver(&observer);
    // The undo steps refer to nodes in db, so they are dropped before it is closed.
    tm.clear();
    mgr.closeDatabase(db);
    apiErr.clear();
  }
  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  DbDatabaseMgr& mgr = DbDatabaseMgr::the();
  DbDatabase* db = mgr.createDatabase();
  CountingAspect createRuns;
  CountingObserver observer;
  // A fixed seed gives each test the same ids on each run, so a failure can be repeated.
  KvGlobalUniqueIdGenerator ids{42};
};

TEST_F(ReadyPartsTest, BasicCreatorGivesNameDescriptionAndIdAndIsHeardOf) {
  ApiGlobalUniqueId id = ids.next();
  // The texts mix two-byte and three-byte UTF-8: E2 80 94 is U+2014 and C2 A0 is U+00A0. The ä
  // stands unescaped, so this source must be compiled as UTF-8.
  KvObjBasicCreator creator("Träger \xe2\x80\x94 A", "Stahl, 2\xc2\xa0mm", kBehaviorPersistent, id);
  auto* obj = dynamic_cast<KvObj*>(KvObjAllocator(*db).create(creator));
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->displayName(), RWClassicWString(L"Tr\u00e4ger \u2014 A"));
  EXPECT_EQ(obj->description(), RWClassicWString(L"Stahl, 2\u00a0mm"));
  EXPECT_EQ(obj->globalUniqueId(), id);
  EXPECT_TRUE(db->displayNameMap().contains(L"Tr\u00e4ger \u2014 A", obj));
  EXPECT_EQ(createRuns.runs, 1) << "the aspect actions of new objects ran";
  // Creating the object may already have notified the observer, so only the growth from here on is
  // checked.
  size_t before = observer.modified.size();
  // Needs a creator that already holds its object, so it comes after create. It adds exactly one
  // notification, for that object.
  ASSERT_TRUE(creator.delegateCreationObservers());
  ASSERT_EQ(observer.modified.size(), before + 1);
  EXPECT_EQ(observer.modified.back(), obj->apiId());

  // The creation is one step; its undo takes name and description away, the
  // redo brings them back.
  ApiId at = obj->apiId();
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, at), nullptr);
  EXPECT_EQ(db->displayNameMap().count(L"Tr\u00e4ger \u2014 A"), 0u);
  ASSERT_TRUE(tm.redo());
  // Looked up afresh by id, so the checks on description and id apply to what the redo put into
  // the database.
  auto* back = dynamic_cast<KvObj*>(dbNodeNonConstFromApiId(mgr, at));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->description(), RWClassicWString(L"Stahl, 2\u00a0mm"));
  EXPECT_EQ(back->globalUniqueId(), id);
}

TEST_F(ReadyPartsTest, BasicCreatorBehaviourAndEmptyTexts) {
  struct Row {
    const char* what;
    ApiObjBehaviorTag behavior;
    const char* description;
  } rows[] = {{"persistent, no description", kBehaviorPersistent, ""}, {"transient", kBehaviorTransient, "scratch"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The id is left out here, which must give a null id, not a generated one. The empty name must
    // not stop the creation.
    KvObjBasicCreator creator("", r.description, r.behavior);
    auto* obj = dynamic_cast<KvObj*>(KvObjAllocator(*db).create(creator));
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->getBehavior()->tag(), r.behavior);
    // The tag can be compared at once because no transaction is open; inside one it would be
    // settled at the commit.
    EXPECT_EQ(obj->getBehavior()->isPersistent(), r.behavior == kBehaviorPersistent);
    EXPECT_EQ(obj->description().toUtf8().str(), r.description);
    EXPECT_TRUE(obj->globalUniqueId().isNull());
  }
}

TEST_F(ReadyPartsTest, DomainAllocatorMakesDomainsWithTheirIds) {
  ApiGlobalUniqueId outerId = ids.next(), innerId = ids.next();
  KvDomainCreator outerCreator(outerId);
  DbObj* outer = KvDomainAllocator(*db).create(outerCreator);
  ASSERT_NE(outer, nullptr);
  ASSERT_TRUE(outer->isDomain());
  KvDomainCreator innerCreator(innerId);
  // The cast relies on the isDomain check above, since create returns a plain DbObj.
  DbObj* inner = KvDomainAllocator(static_cast<DbDomain&>(*outer)).create(innerCreator);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->domain(), outer);
  // The key is a path from the database down: outer is the first child of db and inner the first
  // child of outer, hence 1, 1.
  EXPECT_EQ(inner->key(), ApiKey({1, 1}));
  EXPECT_EQ(outer->globalUniqueId(), outerId);
  EXPECT_EQ(inner->globalUniqueId(), innerId);
  EXPECT_EQ(createRuns.runs, 2);
  // Each creation is its own step, so one undo removes inner only. outer stays in the database and
  // can still be asked for its children.
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(static_cast<DbDomain*>(outer)->childCount(), 0u);
}

// The domain creator fills domains only: put on a model object's allocator
// it refuses, and the creation is taken back whole.
TEST_F(ReadyPartsTest, DomainCreatorRefusesAModelObject) {
  KvDomainCreator creator(ids.next());
  EXPECT_EQ(KvObjAllocator(*db).create(creator), nullptr);
  EXPECT_EQ(db->childCount(), 0u);
  // The refused creation leaves no step either, so there is nothing for an undo to act on.
  EXPECT_EQ(tm.undoCount(), 0u);
}

TEST(KvGlobalUniqueIdGenerator, IdsAreVersionFourRandomAndDistinct) {
  KvGlobalUniqueIdGenerator fromDevice;
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    ApiGlobalUniqueId id = fromDevice.next();
    // The high half of byte 6 is fixed: 0x4A shifted right by 4 gives 4.
    ASSERT_EQ(id.bytes[6] >> 4, 4) << "version nibble";
    // The top two bits of byte 8 are fixed as 10, so the byte lies between 0x80 and 0xBF and gives
    // 2 when shifted right by 6.
    ASSERT_EQ(id.bytes[8] >> 6, 2) << "variant bits 10";
    // insert returns false in second when the text is already in the set, which is how a repeated
    // id is caught.
    ASSERT_TRUE(seen.insert(id.toString()).second) << "repeated id " << id.toString();
  }
  // The low bit of every byte is random (the fixed bits are high ones).
  std::array<int, 16> ones{};
  for (const std::string& text : seen) {
    // Reads two hex digits for each byte, which needs toString to write them without separators.
    // Byte 6 is at characters 12 and 13; "4b" is 75, which is odd and adds 1.
    for (size_t i = 0; i < 16; ++i) ones[i] += std::stoi(text.substr(2 * i, 2), nullptr, 16) & 1;
  }
  for (size_t i = 0; i < 16; ++i) {
    // For 2000 fair bits about 1000 ones are expected, with a standard deviation of about 22. The
    // limits are 200 away, some nine deviations, so chance alone practically cannot fail this.
    EXPECT_GT(ones[i], 800) << "byte " << i;
    EXPECT_LT(ones[i], 1200) << "byte " << i;
  }
}

TEST(KvGlobalUniqueIdGenerator, ASeedRepeatsItsSequence) {
  KvGlobalUniqueIdGenerator a(7), b(7), c(8);
  for (int i = 0; i < 5; ++i) {
    // All three generators advance once per round, so ids at the same position are compared: equal
    // for the same seed, different for the neighbouring one.
    ApiGlobalUniqueId x = a.next();
    EXPECT_EQ(x, b.next());
    EXPECT_NE(x, c.next());
  }
}

}  // namespace
