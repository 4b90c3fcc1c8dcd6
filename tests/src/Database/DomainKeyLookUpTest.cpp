// Look-ups by key after every kind of change to a domain's children: each
// key finds exactly the node a scan of the child list finds, and a key that
// names no node finds null, whether the components run without gaps or not.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <kestrelmodel/Create/KvObjAllocator.h>
#include <kestrelmodel/Create/KvObjCreator.h>
#include <kestrelmodel/Database/KvReadAndAdd.h>
#include <kestrelmodel/Database/KvReadDatabase.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbCopyToDomain.h>
#include <kestrelmodel/host/DbActions/DbObjDeleteAlertingAction.h>
#include <kestrelmodel/Model/KvIdentifierHelpers.h>
#include "src/Database/PersistenceFixture.h"

namespace {

// A node that is no database object.
class BareNode : public DbNode {
 public:
  Type type() const override { return 99; }
};

// A creator with nothing of its own to run or undo.
class PlainCreator : public KvObjCreator {
 public:
  PlainCreator() : KvObjCreator(RWClassicCString("Made")) {}
  KvExAspectActionList& aspectActionTypeList() const override { return KvExAspectActionsMap::the().emptyList; }
  RTAutoPtr<KvExAction> createUndoAction() override { return RTAutoPtr<KvExAction>(); }
};

class DomainKeyLookUpTest : public PersistenceFixture {
 protected:
  void SetUp() override {
    PersistenceFixture::SetUp();
    tm.clear();
    doc = document("keys.kvdb");
    db = open(doc);
    ASSERT_NE(db, nullptr);
    domain = addDomain(*db);
    source = open(document("source.kvdb"));
    addObj(*source, L"s1");
    DbDomain* inner = addDomain(*source);
    addObj(*inner, L"s2.1");
    addObj(*inner, L"s2.2");
    addObj(*source, L"s3");
  }
  void TearDown() override {
    tm.clear();
    PersistenceFixture::TearDown();
  }

  // An undoable creation, as its own step, under `component` (0: the next free one).
  DbObj* create(ApiProtoKey component = 0) {
    PlainCreator creator;
    return KvObjAllocator(*domain, component).create(creator);
  }
  bool erase(ApiProtoKey component) {
    DbNode* n = domain->child(component);
    return n && n->asDbObj() && DbActionsFacadeObjDeleteWithAlert(*const_cast<DbObj*>(n->asDbObj())).execute();
  }

  // Every domain of `in`, checked against a scan of its child list.
  void expectLookUpsMatchScan(const DbDomain& in) {
    const DbDatabase* base = in.database();
    ASSERT_NE(base, nullptr);
    std::vector<uint32_t> components = {UINT32_MAX - 1, UINT32_MAX};
    const uint32_t top = in.children().empty() ? 0 : in.children().back()->protoKey().value;
    for (uint32_t k = 0; k <= top + 2; ++k) components.push_back(k);
    for (uint32_t k : components) {
      const DbNode* scanned = nullptr;
      for (const DbNode* n : in.children())
        if (n->protoKey().value == k) scanned = n;
      const DbObj* obj = scanned ? scanned->asDbObj() : nullptr;
      ApiKey key = in.pathKey();
      key.push(k);
      const ApiId id(base->id(), key);
      EXPECT_EQ(in.child(k), scanned) << k;
      EXPECT_EQ(in.domainKeyToNode(ApiKey({k})), scanned) << k;
      EXPECT_EQ(in.domainKeyToObj(ApiKey({k})), obj) << k;
      EXPECT_EQ(dbNodeNonConstFromApiId(mgr(), id), scanned) << key.toString();
      EXPECT_EQ(dbObj(id), obj) << key.toString();
    }
    for (const DbNode* n : in.children())
      if (n->isDomain()) expectLookUpsMatchScan(static_cast<const DbDomain&>(*n));
  }

  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  ApiDocumentRef doc;
  DbDatabase* db = nullptr;
  DbDomain* domain = nullptr;
  DbDatabase* source = nullptr;
  DbCopyToDomain::KeyMap keyMap;
  BareNode* bare = nullptr;
  size_t erased = 0;
};

// The changes run in order on one domain; after each, every domain of the
// database is checked. Undo and redo take back and bring back the step
// before them.
TEST_F(DomainKeyLookUpTest, EveryKeyFindsWhatAScanFindsAfterEachChange) {
  struct Step {
    const char* what;
    std::function<bool()> run;
  };
  const Step steps[] = {
      {"nothing yet", [] { return true; }},
      {"created in order",
       [&] {
         for (int i = 0; i < 6; ++i)
           if (!create()) return false;
         return domain->childCount() == 6;
       }},
      {"created at asked components out of order", [&] { return create(10) && create(8); }},
      {"the gaps filled", [&] { return create(9) && create(7); }},
      {"a creation undone", [&] { return tm.undo() && !domain->child(7); }},
      {"the creation redone", [&] { return tm.redo() && domain->child(7); }},
      {"a middle one deleted", [&] { return erase(4); }},
      {"the first one deleted", [&] { return erase(1); }},
      {"the first deletion undone", [&] { return tm.undo() && domain->child(1); }},
      {"the middle deletion undone", [&] { return tm.undo() && domain->child(4); }},
      {"a deletion redone", [&] { return tm.redo() && !domain->child(4); }},
      {"the middle one back", [&] { return tm.undo(); }},
      {"the first two deleted (no gap, from 3)", [&] { return erase(1) && erase(2); }},
      {"created two before the first", [&] { return create(1); }},
      {"the gap before the first filled", [&] { return create(2); }},
      {"the first two deleted again", [&] { return erase(1) && erase(2); }},
      {"the last one deleted", [&] { return erase(10); }},
      {"a node that is no object at a free component",
       [&] {
         bare = new BareNode;
         if (domain->addChild(bare, 10)) return true;
         delete bare;
         return false;
       }},
      {"the node that is no object taken out", [&] { return domain->deleteChild(bare); }},
      {"a domain copied in",
       [&] {
         tm.begin("copy");
         const bool ok = DbCopyToDomain(*source, *domain, keyMap).execute();
         return tm.commit() && ok;
       }},
      {"the copy undone", [&] { return tm.undo(); }},
      {"the copy redone", [&] { return tm.redo(); }},
      {"a file read in", [&] {
         auto* host = static_cast<KvObj*>(domain->children().front());
         return write(*source) && KvReadAndAdd(source->documentRef(), *host).read();
       }},
      {"everything deleted, from the last",
       [&] {
         for (erased = 0; !domain->children().empty(); ++erased)
           if (!erase(domain->children().back()->protoKey())) return false;
         return true;
       }},
      {"everything back",
       [&] {
         for (size_t i = 0; i < erased; ++i)
           if (!tm.undo()) return false;
         return domain->childCount() == erased;
       }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    ASSERT_TRUE(s.run());
    expectLookUpsMatchScan(*db);
  }
}

// Objects known to the domain but in none of its lists, put back at its end
// in one go (as a read does with the nodes it built elsewhere): each step
// either takes all of them or, when the components are not increasing past
// the last child's, none.
TEST_F(DomainKeyLookUpTest, ObjectsPutBackAtTheEndInOneGo) {
  const struct {
    const char* what;
    std::vector<uint32_t> components;
    bool taken;
  } steps[] = {
      {"into the empty domain", {1, 2, 3}, true},
      {"right after the last, going on from it", {4, 5}, true},
      {"past a gap", {8, 9, 11}, true},
      {"given twice", {12, 12}, false},
      {"out of order", {13, 12}, false},
      {"not past the last", {11, 14}, false},
      {"below the first", {0, 15}, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    std::vector<std::pair<uint32_t, DbNode*>> nodes;
    for (uint32_t c : s.components) {
      DbNode* n = DbNodeFactory::the().create(KvObj::kType);
      ApiKey key = domain->pathKey();
      key.push(c);
      n->setData(key, domain);
      nodes.emplace_back(c, n);
    }
    const std::vector<DbNode*> before = domain->children();
    ASSERT_EQ(domain->reattachObjsAtEnd(nodes.data(), nodes.size()), s.taken);
    if (s.taken) {
      EXPECT_EQ(domain->childCount(), before.size() + nodes.size());
      EXPECT_EQ(domain->nextFreeComponent().value, s.components.back() + 1);
    } else {
      EXPECT_EQ(domain->children(), before);
      for (const auto& entry : nodes) delete entry.second;
    }
    expectLookUpsMatchScan(*db);
  }
  // A new child gets the component after the last one put back.
  DbObj* next = create();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->protoKey().value, 12u);
  expectLookUpsMatchScan(*db);
}

// A database read from its file: its domains were filled by the reader.
TEST_F(DomainKeyLookUpTest, KeysOfADatabaseReadFromItsFile) {
  for (int i = 0; i < 5; ++i) ASSERT_NE(create(), nullptr);
  ASSERT_NE(create(9), nullptr);  // a gap, in the file too
  DbDomain* dense = addDomain(*db);
  for (int i = 0; i < 4; ++i) addObj(*dense, L"dense");
  ASSERT_TRUE(write(*db));
  tm.clear();
  ASSERT_TRUE(mgr().closeDatabase(db));
  KvReadDatabase reader(doc, nullptr);
  ASSERT_TRUE(reader.read());
  DbDatabase* read = mgr().databaseOfDocument(doc);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->childCount(), 2u);
  expectLookUpsMatchScan(*read);
}

}  // namespace
