#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <memory>
#include <vector>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/Database/DbNodeFilter.h>

namespace {

// A fresh manager per test, so databases never leak between tests.
class DbDatabaseTest : public ::testing::Test {
 protected:
  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();

  DbDomain* addDomain(DbDomain& in) {
    auto* d = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
    EXPECT_TRUE(in.addChild(d));
    return d;
  }
  DbObj* addObj(DbDomain& in, ApiProtoKey k = 0) {
    auto* o = static_cast<DbObj*>(DbNodeFactory::the().create(DbNode::kObjType));
    if (!in.addChild(o, k)) { delete o; return nullptr; }
    return o;
  }
};

TEST_F(DbDatabaseTest, KeysOfNestedDomainsAreTheirPaths) {
  ASSERT_NE(db, nullptr);
  DbDomain* a = addDomain(*db);
  DbDomain* b = addDomain(*a);
  DbObj* o1 = addObj(*b);
  DbObj* o2 = addObj(*b);
  EXPECT_EQ(db->key(), ApiKey());
  EXPECT_EQ(a->key(), ApiKey({1}));
  EXPECT_EQ(b->key(), ApiKey({1, 1}));
  EXPECT_EQ(o1->key(), ApiKey({1, 1, 1}));
  EXPECT_EQ(o2->key(), ApiKey({1, 1, 2}));
  EXPECT_EQ(o2->protoKey().value, 2u);
  EXPECT_EQ(o2->domain(), b);
  EXPECT_EQ(o2->database(), db);
  EXPECT_EQ(b->database(), db);
}

TEST_F(DbDatabaseTest, ApiIdLookUps) {
  DbDomain* a = addDomain(*db);
  DbObj* o = addObj(*a);
  ApiId id;
  o->getApiId(id);
  EXPECT_EQ(id.databaseId(), db->id());
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, id), o);
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, ApiId(db->id(), ApiKey())), db);
  // Identifiers that name nothing: a missing key, a key through a leaf, an
  // unknown database.
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, ApiId(db->id(), ApiKey({1, 9}))), nullptr);
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, ApiId(db->id(), ApiKey({1, 1, 1}))), nullptr);
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, ApiId(ApiDatabaseId(999), ApiKey({1}))), nullptr);
  EXPECT_EQ(a->domainKeyToNode(ApiKey({1})), o);
  EXPECT_EQ(a->databaseKeyToNode(ApiKey({1, 1})), o);
}

TEST_F(DbDatabaseTest, ChildrenStayOrderedWithAskedComponents) {
  ASSERT_NE(addObj(*db, 5), nullptr);
  ASSERT_NE(addObj(*db, 2), nullptr);
  EXPECT_EQ(addObj(*db, 5), nullptr) << "a component in use is refused";
  DbObj* next = addObj(*db);
  EXPECT_EQ(next->protoKey().value, 6u);
  std::vector<uint32_t> order;
  for (DbNode* n : db->children()) order.push_back(n->protoKey());
  EXPECT_EQ(order, (std::vector<uint32_t>{2, 5, 6}));
}

// Look-up by component finds exactly the children there, whether the
// components are dense, have gaps, start above 1 or are far apart.
TEST_F(DbDatabaseTest, ChildLookUpByComponentInDenseAndSparseDomains) {
  struct Case { const char* what; std::vector<uint32_t> made, deleted; };
  const Case cases[] = {
      {"dense from 1", {1, 2, 3, 4, 5, 6, 7, 8}, {}},
      {"dense with gaps", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 4, 5, 8}},
      {"dense from 7", {7, 8, 9, 10, 11}, {}},
      {"sparse", {3, 40, 41, 500, 90000, 4000000000u}, {}},
      {"one child", {9}, {}},
      {"all deleted", {1, 2}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DbDomain* d = addDomain(*db);
    for (uint32_t k : c.made) ASSERT_NE(addObj(*d, k), nullptr);
    for (uint32_t k : c.deleted) ASSERT_TRUE(d->deleteChild(d->child(k)));
    std::vector<uint32_t> there;
    for (uint32_t k : c.made)
      if (std::find(c.deleted.begin(), c.deleted.end(), k) == c.deleted.end()) there.push_back(k);
    for (uint32_t k : there) {
      DbNode* n = d->child(k);
      ASSERT_NE(n, nullptr) << k;
      EXPECT_EQ(n->protoKey().value, k);
      EXPECT_EQ(d->domainKeyToNode(ApiKey({k})), n);
    }
    for (uint32_t k : {0u, 2u, 5u, 6u, 12u, 39u, 42u, 499u, 501u, 4000000001u, UINT32_MAX}) {
      if (std::find(there.begin(), there.end(), k) != there.end()) continue;
      EXPECT_EQ(d->child(k), nullptr) << k;
      EXPECT_EQ(d->domainKeyToNode(ApiKey({k})), nullptr) << k;
    }
    // A component between those there goes in at its place in the order.
    DbObj* between = addObj(*d, 6);
    if (std::find(there.begin(), there.end(), 6u) == there.end()) {
      ASSERT_NE(between, nullptr);
      EXPECT_EQ(d->child(6), between);
      EXPECT_TRUE(std::is_sorted(d->children().begin(), d->children().end(),
                                 [](const DbNode* a, const DbNode* b) { return a->protoKey().value < b->protoKey().value; }));
    }
  }
}

// Children asked for at free components between others (undoing deletions,
// a reader's or a copy's keys) go in at their place: after each, the list
// stays in component order and every component finds what a scan finds.
TEST_F(DbDatabaseTest, AskedComponentsGoInAtTheirPlace) {
  std::vector<uint32_t> thirdsBack;  // 39, 36, ..., 3: the gaps of the case that makes none of them
  for (uint32_t k = 39; k >= 3; k -= 3) thirdsBack.push_back(k);
  struct Case { const char* what; std::vector<uint32_t> made, deleted, asked; };
  const Case cases[] = {
      {"one gap filled", {1, 2, 3, 4, 5, 6, 7, 8}, {4}, {4}},
      {"two gaps, the first filled first", {1, 2, 3, 4, 5, 6, 7, 8}, {4, 7}, {4, 7}},
      {"two gaps, the second filled first", {1, 2, 3, 4, 5, 6, 7, 8}, {4, 7}, {7, 4}},
      {"gaps at the front", {1, 2, 3, 4, 5, 6}, {1, 2}, {2, 1}},
      {"below the first, not next to it", {5, 6, 7}, {}, {2, 3, 1, 4}},
      {"wide gaps", {1, 2, 3, 20, 21, 40}, {}, {10, 30, 4, 19, 22, 41}},
      {"many gaps, filled from the back", {}, {}, thirdsBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DbDomain* d = addDomain(*db);
    std::vector<uint32_t> made = c.made;
    if (made.empty())
      for (uint32_t k = 1; k <= 40; ++k)
        if (k % 3 != 0) made.push_back(k);
    for (uint32_t k : made) ASSERT_NE(addObj(*d, k), nullptr);
    for (uint32_t k : c.deleted) ASSERT_TRUE(d->deleteChild(d->child(k)));
    for (uint32_t k : c.asked) {
      SCOPED_TRACE(k);
      ASSERT_NE(addObj(*d, k), nullptr);
      EXPECT_TRUE(std::is_sorted(d->children().begin(), d->children().end(),
                                 [](const DbNode* a, const DbNode* b) { return a->protoKey().value < b->protoKey().value; }));
      const uint32_t top = d->children().back()->protoKey().value;
      for (uint32_t q = 0; q <= top + 2; ++q) {
        const DbNode* scanned = nullptr;
        for (const DbNode* n : d->children())
          if (n->protoKey().value == q) scanned = n;
        EXPECT_EQ(d->child(q), scanned) << q;
      }
    }
  }
}

// The last component, 4294967295, is handed out once: the next free one
// never wraps to 0 (no key) or back to components in use.
TEST_F(DbDatabaseTest, TheLastComponentIsHandedOutOnce) {
  struct Case {
    const char* name;
    std::vector<uint32_t> asked;  // components taken first, in this order
    uint32_t nextFree;            // then nextFreeComponent
  } cases[] = {
      {"the last one asked for", {4294967295u}, 0},
      {"the last one after others", {1, 7, 4294967295u}, 0},
      {"the one before the last", {4294967294u}, 4294967295u},
      {"lower ones after the last", {4294967295u, 3}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DbDomain* d = addDomain(*db);
    for (uint32_t k : c.asked) ASSERT_NE(addObj(*d, k), nullptr);
    EXPECT_EQ(d->nextFreeComponent().value, c.nextFree);
    const size_t before = d->childCount();
    DbObj* fresh = addObj(*d);
    if (c.nextFree == 0) {
      EXPECT_EQ(fresh, nullptr) << "no component is left for a new child";
      EXPECT_EQ(d->childCount(), before);
      EXPECT_NE(addObj(*d, 2), nullptr) << "a free component asked for still goes";
    } else {
      ASSERT_NE(fresh, nullptr);
      EXPECT_EQ(fresh->protoKey().value, c.nextFree);
      EXPECT_EQ(d->nextFreeComponent().value, 0u);
    }
    // Taking the last child out and putting it back changes nothing.
    DbNode* last = d->children().back();
    ASSERT_TRUE(d->detachChild(last));
    ASSERT_TRUE(d->reattachChild(last));
    EXPECT_EQ(d->nextFreeComponent().value, 0u);
    for (DbNode* n : d->children()) EXPECT_NE(n->protoKey().value, 0u);
  }
}

TEST_F(DbDatabaseTest, DetachAndReattachKeepTheKey) {
  DbObj* o = addObj(*db);
  DbObj* o2 = addObj(*db);
  ASSERT_TRUE(db->detachChild(o));
  EXPECT_EQ(db->child(1), nullptr);
  EXPECT_EQ(o->key(), ApiKey({1}));
  ASSERT_TRUE(db->reattachChild(o));
  EXPECT_EQ(db->child(1), o);
  EXPECT_FALSE(db->reattachChild(o)) << "already attached";
  EXPECT_TRUE(db->deleteChild(o2));
  EXPECT_EQ(db->childCount(), 1u);
}

TEST_F(DbDatabaseTest, IteratorsAndFilters) {
  addDomain(*db);
  DbObj* o = addObj(*db);
  o->setObjType(26);
  addObj(*db);
  auto count = [&](const DbNodeFilter* f) {
    std::unique_ptr<DbIterator> it(db->createIterator(f));
    int n = 0;
    while (it->next()) { EXPECT_NE(it->current(), nullptr); ++n; }
    return n;
  };
  EXPECT_EQ(count(nullptr), 3);
  EXPECT_EQ(count(&DbVoidFilter::theFilter_), 3);
  DbTypeFilter domains(false);
  domains.setTypeOn(DbNode::kDomainType);
  EXPECT_EQ(count(&domains), 1);
  DbApiTypeFilter guarded;
  guarded.setTypeOn(26);
  EXPECT_EQ(count(&guarded), 1);
  std::unique_ptr<DbIterator> leaf(o->createIterator(nullptr));
  EXPECT_FALSE(leaf->next());
}

TEST_F(DbDatabaseTest, ReferencesOpenOneDatabasePerDocument) {
  ApiDocumentRef doc;
  doc.setDocument(ApiFullPathDocument("/tmp/some/file.kvdb"));
  DbDatabase* opened;
  {
    DbDatabaseRef r1(doc, mgr, nullptr);
    DbDatabaseRef r2(doc, mgr, nullptr);
    opened = r1.database();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(r2.database(), opened);
    EXPECT_EQ(opened->referenceCount(), 2);
  }
  // The last reference gone, the database stays open until closed.
  EXPECT_EQ(mgr.databaseOfDocument(doc), opened);
  EXPECT_EQ(opened->referenceCount(), 0);
  DbDatabaseRef nullRef(ApiDocumentRef(), mgr, nullptr);
  EXPECT_EQ(nullRef.database(), nullptr);
  // Hooks live for the process: this one only writes a static.
  static DbDatabase* lastClosed = nullptr;
  DbDatabaseMgr::addCloseHook([](DbDatabase& d) { lastClosed = &d; });
  {
    DbDatabaseRef r3(doc, mgr, nullptr);
    EXPECT_TRUE(mgr.closeDatabase(opened));
    EXPECT_EQ(r3.database(), nullptr) << "a closed database reads as none";
  }
  EXPECT_EQ(lastClosed, opened);
  EXPECT_FALSE(mgr.closeDatabase(opened));
}

// Databases are found by identifier while many open and close in any order
// (identifiers far apart share places in the manager's table): each open one
// is found, a closed one or one never made is not.
class DbDatabaseMgrIds : public ::testing::Test {
 protected:
  void make(int count) {
    for (int i = 0; i < count; ++i) {
      DbDatabase* d = mgr.createDatabase();
      ASSERT_NE(d, nullptr);
      open[d->id().value] = d;
    }
  }
  // Closes the open databases for whose place in identifier order `doomed` holds.
  void close(const std::function<bool(size_t)>& doomed) {
    std::vector<DbDatabase*> going;
    size_t i = 0;
    for (const auto& [id, d] : open)
      if (doomed(i++)) going.push_back(d);
    for (DbDatabase* d : going) {
      open.erase(d->id().value);
      closed.push_back(d->id().value);
      ASSERT_TRUE(mgr.closeDatabase(d));
    }
  }
  void expectFound(const char* when) {
    SCOPED_TRACE(when);
    const uint32_t top = open.empty() ? 0 : open.rbegin()->first;
    for (uint32_t id = 0; id <= top + 3; ++id) {
      auto it = open.find(id);
      EXPECT_EQ(mgr.findDatabase(ApiDatabaseId(id)), it == open.end() ? nullptr : it->second) << id;
    }
    EXPECT_EQ(mgr.findDatabase(ApiDatabaseId(UINT32_MAX)), nullptr);
  }
  DbDatabaseMgr mgr;
  std::map<uint32_t, DbDatabase*> open;
  std::vector<uint32_t> closed;
};

TEST_F(DbDatabaseMgrIds, ManyMadeAndClosedInRuns) {
  expectFound("none made");
  make(40);
  expectFound("made in order");
  close([](size_t i) { return i % 3 != 1; });
  expectFound("two in three closed");
  make(150);
  expectFound("more made");
  close([](size_t i) { return i % 2 == 0 || i % 7 == 3; });
  expectFound("closed across runs");
  close([](size_t i) { return i < 10; });
  make(5);
  expectFound("the oldest closed, a few made");
  close([](size_t) { return true; });
  expectFound("all closed");
}

// Few open at a time, opened and closed at random, while identifiers grow
// far past the table's size: old and new ones share places.
TEST_F(DbDatabaseMgrIds, FewOpenWhileIdentifiersGrow) {
  std::mt19937 rng(7);
  for (int step = 0; step < 3000; ++step) {
    if (open.size() < 3 || (open.size() < 12 && rng() % 2)) {
      make(1);
    } else {
      const size_t doomed = rng() % open.size();
      close([doomed](size_t i) { return i == doomed; });
    }
    for (const auto& [id, d] : open) ASSERT_EQ(mgr.findDatabase(ApiDatabaseId(id)), d) << "step " << step;
    for (size_t i = closed.size() > 20 ? closed.size() - 20 : 0; i < closed.size(); ++i)
      ASSERT_EQ(mgr.findDatabase(ApiDatabaseId(closed[i])), nullptr) << "step " << step;
  }
}

ApiDocumentRef pathDocument(const char* path) {
  ApiDocumentRef doc;
  doc.setDocument(ApiFullPathDocument(RWClassicCString(path)));
  return doc;
}

// A database saved under another name is found under the new document only;
// a document another database holds, the null document and a stranger's
// database change nothing.
TEST_F(DbDatabaseTest, MoveToDocumentRebindsTheDatabase) {
  ApiDocumentRef a = pathDocument("/models/a.kvdb"), b = pathDocument("/models/b.kvdb");
  DbDatabase* onA = mgr.createDatabase(a);
  ASSERT_NE(onA, nullptr);
  ASSERT_TRUE(mgr.moveToDocument(onA, b));
  EXPECT_EQ(mgr.databaseOfDocument(b), onA);
  EXPECT_EQ(mgr.databaseOfDocument(a), nullptr);
  EXPECT_TRUE(onA->documentRef() == b);
  EXPECT_TRUE(mgr.moveToDocument(onA, b));  // already there

  DbDatabase* onA2 = mgr.createDatabase(a);  // the old name is free again
  ASSERT_NE(onA2, nullptr);
  EXPECT_FALSE(mgr.moveToDocument(onA2, b));
  EXPECT_EQ(mgr.databaseOfDocument(b), onA);
  EXPECT_EQ(mgr.databaseOfDocument(a), onA2);
  EXPECT_FALSE(mgr.moveToDocument(onA2, ApiDocumentRef()));
  EXPECT_FALSE(mgr.moveToDocument(nullptr, pathDocument("/models/c.kvdb")));
  DbDatabaseMgr other;
  EXPECT_FALSE(other.moveToDocument(onA2, pathDocument("/models/c.kvdb")));
  EXPECT_EQ(mgr.databaseOfDocument(a), onA2);

  EXPECT_TRUE(mgr.closeDatabase(onA));
  EXPECT_EQ(mgr.databaseOfDocument(b), nullptr);
}

// An object's rarely set data (a type beyond 16 bits, its id, application
// objects) is its own, lives with it, and is not found by an object made
// after it ends.
TEST_F(DbDatabaseTest, ObjectTypesOfEveryRangeAndRareDataStayWithTheirObject) {
  const ApiObjType::Type types[] = {1, 0, -1, 32767, -32767, INT16_MIN, 32768, -40000, INT32_MAX, INT32_MIN};
  ApiGlobalUniqueId id;
  id.bytes[3] = 7;
  for (bool withData : {false, true}) {
    for (ApiObjType::Type t : types) {
      SCOPED_TRACE(testing::Message() << "type " << t << (withData ? " with an id" : ""));
      DbObj* o = addObj(*db);
      if (withData) o->setGlobalUniqueId(id);
      o->setObjType(t);
      DbObj* other = addObj(*db);
      EXPECT_EQ(o->objType(), t);
      ApiObjType got;
      o->getApiType(got);
      EXPECT_EQ(got.type(), t);
      EXPECT_EQ(other->objType(), ApiObjType::kDefaultObjectType);
      EXPECT_EQ(o->globalUniqueId() == id, withData);
      EXPECT_TRUE(other->globalUniqueId().isNull());
      o->setObjType(5);
      EXPECT_EQ(o->objType(), 5);
      EXPECT_EQ(o->globalUniqueId() == id, withData) << "the id outlives a change of type";
      o->setObjType(t);
      EXPECT_TRUE(db->deleteChild(o));
      EXPECT_TRUE(db->deleteChild(other));
      DbObj* next = addObj(*db);  // mostly in the slot just freed
      EXPECT_EQ(next->objType(), ApiObjType::kDefaultObjectType);
      EXPECT_TRUE(next->globalUniqueId().isNull());
      EXPECT_TRUE(next->appObjs().empty());
      EXPECT_EQ(next->aspectCount(), 0u);
      ApiGlobalUniqueId nextId;
      nextId.bytes[0] = 9;
      next->setGlobalUniqueId(nextId);
      EXPECT_EQ(next->globalUniqueId(), nextId);
      EXPECT_TRUE(db->deleteChild(next));
    }
  }
}

TEST(DbNodeFactoryTest, UnknownTypeGivesNull) {
  EXPECT_EQ(DbNodeFactory::the().create(12345), nullptr);
  EXPECT_FALSE(DbNodeFactory::the().addAllocator(77, nullptr));
}

}  // namespace

namespace {

// Regression: a subtree built before it was attached kept keys and database
// pointers of its own, so identifiers of its nodes named nothing.
TEST(DbDomainAttach, SubtreeBuiltFirstGetsKeysAndDatabaseWhenAttached) {
  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();
  db->addChild(static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType)));
  auto* outer = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
  auto* inner = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
  auto* leaf = static_cast<DbObj*>(DbNodeFactory::the().create(DbNode::kObjType));
  ASSERT_TRUE(inner->addChild(leaf));
  ASSERT_TRUE(outer->addChild(inner));
  ASSERT_TRUE(db->addChild(outer));
  EXPECT_EQ(leaf->key(), ApiKey({2, 1, 1}));
  EXPECT_EQ(leaf->database(), db);
  EXPECT_EQ(dbNodeNonConstFromApiId(mgr, leaf->apiId()), leaf);
}

}  // namespace
