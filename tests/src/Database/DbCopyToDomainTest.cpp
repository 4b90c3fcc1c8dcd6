#include <kestrelmodel/host/DbActions/DbCopyToDomain.h>

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <kestrelmodel/Database/KvReadAndAdd.h>
#include <kestrelmodel/host/Attributes/AttrMgr.h>
#include <kestrelmodel/host/Database/DbBehaviorTable.h>
#include "src/Database/PersistenceFixture.h"

namespace {

unsigned protoKeyHash(const ApiProtoKey& k) { return k.value; }

// A model object class of an application, with data of its own: it does not
// say how to copy itself in memory.
class AppModelObj : public KvObj {};

// A source database with what a copy must carry: nested domains, names
// (non-ASCII, empty, shared), descriptions, object types, global unique ids,
// application objects, attributes at several levels (one above the source's
// top, which stays behind) and a transient object.
class DbCopyToDomainTest : public PersistenceFixture {
 protected:
  void SetUp() override {
    PersistenceFixture::SetUp();
    tm.clear();
    docSource = document("source.kvdb");
    source = open(docSource);
    KvObj* alpha = addObj(*source, L"Alpha", L"first");
    alpha->setObjType(26);
    ApiGlobalUniqueId id;
    id.bytes[3] = 7;
    alpha->setGlobalUniqueId(id);
    alpha->setAppObj(DbAppObj("mod", "bytes"));
    addObj(*source, L"Gr\u00f6\u00dfe \U0001F600", L"non-ASCII \u2713");
    addObj(*source, L"", L"");
    DbDomain* d = addDomain(*source);
    KvObj* inner = addObj(*d, L"Inner", L"nested");
    inner->levelAttrMgr(*d)->set("own", 2, L"at d");
    inner->levelAttrMgr(*source)->set("top", 3, L"at the database");
    DbDomain* deep = addDomain(*d);
    KvObj* deepest = addObj(*deep, L"Alpha", L"deep alpha");
    deepest->levelAttrMgr(*d)->set("mid", 1, L"two up");
    addObj(*source, L"Gone", L"transient", kBehaviorTransient);

    target = open(document("target.kvdb"));
    addObj(*target, L"Existing", L"there before");
    into = addDomain(*target);
    addObj(*into, L"Root", L"");
  }
  // Copies `from` into `into` in memory; false when refused.
  bool copy(const DbDomain& from, DbDomain& to) {
    DbCopyToDomain c(from, to, keyMap);
    return c.execute();
  }
  std::string lastCode() const { return apiErr.reports().empty() ? "" : apiErr.reports().back().code; }
  void TearDown() override {
    tm.clear();
    PersistenceFixture::TearDown();
  }

  // One line per node below `d`, keys taken below `d`: type, object type,
  // behaviour, id, application objects, attributes by level up to `d`, and
  // a model object's name and description.
  static std::string fullDump(const DbDomain& d) {
    std::string out;
    fullDumpInto(d, d, out);
    return out;
  }
  static void fullDumpInto(const DbDomain& top, const DbDomain& d, std::string& out) {
    for (const DbNode* n : d.children()) {
      ApiKey rel = n->key();
      rel.removeDomainKey(top.key());
      auto* o = static_cast<const DbObj*>(n->asDbObj());
      out += rel.toString() + " t" + std::to_string(n->type()) + " o" + std::to_string(o->objType()) + " b" +
             std::to_string(n->getBehavior()->tag());
      if (!o->globalUniqueId().isNull()) out += " id" + o->globalUniqueId().toString();
      for (const DbAppObj& a : o->appObjs()) out += " app:" + a.name().str() + "=" + a.data();
      size_t k = 0;
      for (const DbDomain* level = n->domain(); level; level = level->domain(), ++k) {
        if (const AttrMgr* m = o->getLevelAttrMgr(*level))
          for (const AttrObj* a : m->attributes())
            out += " attr" + std::to_string(k) + ":" + a->name().str() + "=" + a->value().toUtf8().str();
        if (level == &top) break;
      }
      if (auto* kv = dynamic_cast<const KvObj*>(n))
        out += " \"" + kv->displayName().toUtf8().str() + "\" \"" + kv->description().toUtf8().str() + "\"";
      out += "\n";
      if (n->isDomain()) fullDumpInto(top, static_cast<const DbDomain&>(*n), out);
    }
  }
  // Every (name, node) pair of the index whose node lies below `d`.
  static size_t entriesBelow(const DbDatabase& db, const DbDomain& d) {
    size_t n = 0;
    db.displayNameMap().forEach([&](const RWClassicWString&, DbNode* node) {
      for (const DbDomain* up = node->domain(); up; up = up->domain())
        if (up == &d) {
          ++n;
          break;
        }
    });
    return n;
  }

  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  ApiDocumentRef docSource;
  DbDatabase* source = nullptr;
  DbDatabase* target = nullptr;
  DbDomain* into = nullptr;
  DbCopyToDomain::KeyMap keyMap{protoKeyHash, 64};
};

// The copy in memory gives what saving the source and reading the file in
// as a copy gives: the same nodes, keys, data, attributes, key map and index
// entries, but the transient object, which the file leaves out, is copied.
TEST_F(DbCopyToDomainTest, GivesWhatACopyThroughTheFileGivesAndTheTransientToo) {
  ASSERT_TRUE(write(*source));
  const std::string sourceBefore = fullDump(*source);
  DbDomain* viaFile = addDomain(*target);
  KvObj* fileRoot = addObj(*viaFile, L"Root", L"");
  KvReadAndAdd reader(docSource, *fileRoot);
  ASSERT_TRUE(reader.read());

  ASSERT_TRUE(copy(*source, *into)) << lastCode();
  std::string fromFile = fullDump(*viaFile);
  const std::string gone = "6 t4 o1 b1 \"Gone\" \"transient\"\n";
  std::string inMemory = fullDump(*into);
  ASSERT_NE(inMemory.find(gone), std::string::npos) << inMemory;
  inMemory.erase(inMemory.find(gone), gone.size());
  EXPECT_EQ(inMemory, fromFile);
  EXPECT_NE(inMemory.find("attr1:top=at the database"), std::string::npos) << "the source's own level comes along";
  EXPECT_EQ(fullDump(*source), sourceBefore) << "the source is left as it was";
  EXPECT_EQ(entriesBelow(*target, *into), entriesBelow(*target, *viaFile) + 1);
  EXPECT_EQ(target->displayNameMap().count(L"Alpha"), 4u) << "two copies of each Alpha";
  for (const DbNode* top : source->children()) {
    ApiKey mapped;
    ASSERT_TRUE(keyMap.findValue(top->protoKey(), mapped)) << top->protoKey().value;
    DbNode* copied = target->domainKeyToNode(mapped);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->domain(), into);
    if (top->mayBeWritten()) {
      EXPECT_EQ(copied->protoKey(), reader.keyToObj(top->key())->protoKey());
    }
  }
}

// Undo takes every copy and its index entries away, redo brings them back,
// as often as asked; history dropped while undone ends the held copies.
TEST_F(DbCopyToDomainTest, UndoAndRedoAsOneStep) {
  const std::string before = fullDump(*target);
  const size_t entriesBefore = target->displayNameMap().entryCount();
  tm.begin("copy");
  ASSERT_TRUE(copy(*source, *into));
  tm.commit();
  ASSERT_EQ(tm.undoCount(), 1u);
  const std::string after = fullDump(*target);
  const size_t entriesAfter = target->displayNameMap().entryCount();
  ASSERT_EQ(entriesAfter, entriesBefore + 6) << "every model object copied is in the index";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(tm.undo());
    EXPECT_EQ(fullDump(*target), before);
    EXPECT_EQ(target->displayNameMap().entryCount(), entriesBefore);
    EXPECT_EQ(target->displayNameMap().count(L"Inner"), 0u);
    ASSERT_TRUE(tm.redo());
    EXPECT_EQ(fullDump(*target), after);
    EXPECT_EQ(target->displayNameMap().entryCount(), entriesAfter);
    EXPECT_EQ(target->displayNameMap().count(L"Inner"), 1u);
  }
  ASSERT_TRUE(tm.undo());
  tm.clear();  // the undone copies end with the history
  EXPECT_EQ(fullDump(*target), before);
}

// A copy of a domain below the database: the nodes below its top keep
// their components, attributes above the source stay behind, nodes made in
// an open transaction (tag 2) are copied as what they will be at the commit
// (persistent or transient), entries already in the key map stay. An empty source copies nothing and leaves no undo.
TEST_F(DbCopyToDomainTest, CopyOfADomainBelowTheDatabase) {
  auto* d = static_cast<DbDomain*>(source->child(4));
  ASSERT_NE(d, nullptr);
  addObj(*d, L"Late", L"")->setBehavior(dbNewInTransactionBehavior(true));
  addObj(*d, L"Passing", L"")->setBehavior(dbNewInTransactionBehavior(false));
  keyMap.insertKeyAndValue(ApiProtoKey(99), ApiKey({9, 9}));
  ASSERT_TRUE(copy(*d, *into));
  EXPECT_EQ(fullDump(*into),
            "1 t4 o1 b0 \"Root\" \"\"\n"
            "2 t4 o1 b0 attr0:own=at d \"Inner\" \"nested\"\n"
            "3 t2 o1 b0\n"
            "3.1 t4 o1 b0 attr1:mid=two up \"Alpha\" \"deep alpha\"\n"
            "4 t4 o1 b0 \"Late\" \"\"\n"
            "5 t4 o1 b1 \"Passing\" \"\"\n");
  ApiKey mapped;
  EXPECT_TRUE(keyMap.findValue(ApiProtoKey(99), mapped));
  ASSERT_TRUE(keyMap.findValue(ApiProtoKey(2), mapped));
  EXPECT_EQ(mapped, ApiKey({into->protoKey().value, 3}));

  auto* empty = addDomain(*source);
  const size_t steps = tm.undoCount();
  ASSERT_TRUE(copy(*empty, *into));
  EXPECT_EQ(tm.undoCount(), steps);
  EXPECT_EQ(into->childCount(), 5u);
}

// A domain copied into the database that holds it (its parent): the copies
// join the database beside the domain, which stays as it was, and the one
// index holds originals and copies.
TEST_F(DbCopyToDomainTest, CopyIntoTheDatabaseThatHoldsTheSource) {
  auto* d = static_cast<DbDomain*>(source->child(4));
  const std::string domainBefore = fullDump(*d);
  const size_t tops = source->childCount(), entries = source->displayNameMap().entryCount();
  ASSERT_TRUE(copy(*d, *source));
  EXPECT_EQ(fullDump(*d), domainBefore);
  EXPECT_EQ(source->childCount(), tops + 2);
  EXPECT_EQ(source->displayNameMap().entryCount(), entries + 2);
  EXPECT_EQ(source->displayNameMap().count(L"Inner"), 2u);
  EXPECT_EQ(source->displayNameMap().count(L"Alpha"), 3u);
}

// A chain of domains far deeper than a call stack could follow is copied,
// undone and redone.
TEST_F(DbCopyToDomainTest, DeepChain) {
  constexpr int kDepth = 100000;
  DbDomain* chain = addDomain(*source);
  DbDomain* at = chain;
  for (int i = 0; i < kDepth; ++i) at = addDomain(*at);
  addObj(*at, L"Bottom", L"");
  tm.begin();
  ASSERT_TRUE(copy(*chain, *into));
  tm.commit();
  EXPECT_EQ(target->displayNameMap().count(L"Bottom"), 1u);
  DbNode* copied = into->children().back();
  size_t depth = 0;
  while (copied->isDomain() && !static_cast<DbDomain*>(copied)->children().empty()) {
    copied = static_cast<DbDomain*>(copied)->children().front();
    ++depth;
  }
  EXPECT_EQ(depth, static_cast<size_t>(kDepth));
  EXPECT_EQ(static_cast<KvObj*>(copied)->displayName(), RWClassicWString(L"Bottom"));
  ASSERT_TRUE(tm.undo());
  EXPECT_EQ(target->displayNameMap().count(L"Bottom"), 0u);
  ASSERT_TRUE(tm.redo());
  EXPECT_EQ(target->displayNameMap().count(L"Bottom"), 1u);
}

// Refusals: the target, its index and the key map are left as they were,
// one report names the reason, and no undo step is left.
TEST_F(DbCopyToDomainTest, RefusalsLeaveEverythingAsItWas) {
  auto* detached = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
  std::unique_ptr<DbNode> ownsDetached(detached);
  DbDomain* full = addDomain(*target);
  addObj(*full, L"Last", L"");
  ASSERT_TRUE(full->addChild(DbNodeFactory::the().create(KvObj::kType), UINT32_MAX));
  DbDomain* appSource = addDomain(*source);
  addObj(*appSource, L"Fine", L"");
  auto* app = new AppModelObj;
  ASSERT_TRUE(appSource->addChild(app));
  app->setDisplayName(L"Own data");

  struct Case { const char* what; const DbDomain* from; DbDomain* to; const char* code; };
  const Case cases[] = {
      {"into itself", source, source, "DBACTIONS_COPY_INTO_ITSELF"},
      {"into a domain of its own", source, static_cast<DbDomain*>(source->child(4)), "DBACTIONS_COPY_INTO_ITSELF"},
      {"into no database", source, detached, "DBACTIONS_COPY_WITHOUT_DATABASE"},
      {"no key components left", source, full, "DBACTIONS_COPY_NO_KEYS_LEFT"},
      {"a class that cannot copy itself", appSource, into, "DBACTIONS_COPY_NOT_COPYABLE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    apiErr.clear();
    const std::string targetBefore = fullDump(*target), sourceBefore = fullDump(*source);
    const size_t targetEntries = target->displayNameMap().entryCount();
    const size_t sourceEntries = source->displayNameMap().entryCount();
    const size_t steps = tm.undoCount();
    EXPECT_FALSE(copy(*c.from, *c.to));
    EXPECT_EQ(lastCode(), c.code);
    EXPECT_EQ(fullDump(*target), targetBefore);
    EXPECT_EQ(fullDump(*source), sourceBefore);
    EXPECT_EQ(target->displayNameMap().entryCount(), targetEntries);
    EXPECT_EQ(source->displayNameMap().entryCount(), sourceEntries);
    EXPECT_EQ(target->displayNameMap().count(L"Fine"), 0u);
    EXPECT_EQ(keyMap.entries(), 0u);
    EXPECT_EQ(tm.undoCount(), steps);
  }
}

}  // namespace
