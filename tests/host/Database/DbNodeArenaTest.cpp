// Node arenas: nodes made for a database live in its slabs, freed slots are
// used again, a closed database's slabs go at once (kept for the next
// database until handed back), and a node kept past its database's close
// (by a caller or an undo step) stays valid.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeArena.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbObjAllocator.h>
#include <kestrelmodel/host/DbActions/DbObjCreator.h>
#include <kestrelmodel/host/DbActions/DbObjDeleteAlertingAction.h>
#include <kestrelmodel/host/KvExecute/KvExMemory.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

namespace {

// An object too large for a slot.
class BigObj : public DbObj {
 public:
  // As big by itself as the largest slot, so together with the DbObj base the object can't fit
  // one, whatever kMaxSlotBytes is.
  char payload[DbNodeArena::kMaxSlotBytes] = {};
};

// Makes a text while it fills the new object, as a creator naming it does.
struct TextMakingCreator : DbObjCreator {
  using DbObjCreator::DbObjCreator;
  // Held by the creator so that a test can still ask where the text's block lies once the creation
  // is over.
  RWClassicWString made;
  bool specificAct() override {
    made = RWClassicWString(L"made while creating");
    return true;
  }
};

class DbNodeArenaTest : public ::testing::Test {
 protected:
  // The transaction manager is one per process, so undo steps left by one test would keep their
  // nodes alive into the next. Clearing in TearDown also drops them while the fixture's mgr still
  // exists.
  void SetUp() override { tm.clear(); }
  void TearDown() override { tm.clear(); }

  // Passing the domain to the factory is what picks the arena; no scope is needed. The check is an
  // EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
  DbObj* addObj(DbDomain& in) {
    auto* o = static_cast<DbObj*>(DbNodeFactory::the().create(DbNode::kObjType, &in));
    EXPECT_TRUE(in.addChild(o));
    return o;
  }

  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  DbDatabaseMgr mgr;
};

TEST_F(DbNodeArenaTest, NodesMadeForADatabaseLieInItsArenaAndOthersInTheProcesssArena) {
  DbDatabase* db = mgr.createDatabase();
  auto* d = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType, db));
  ASSERT_TRUE(db->addChild(d));
  DbObj* below = addObj(*d);
  EXPECT_EQ(DbNodeArena::arenaOf(d), &db->nodeArena());
  EXPECT_EQ(DbNodeArena::arenaOf(below), &db->nodeArena()) << "a domain's nodes go to its database's arena";
  // The domain and the object below it; the database itself takes no slot.
  EXPECT_EQ(db->nodeArena().liveSlots(), 2u);

  // Never added to a domain, so the test owns it and must free it.
  std::unique_ptr<DbNode> loose(DbNodeFactory::the().create(DbNode::kObjType));
  EXPECT_EQ(DbNodeArena::arenaOf(loose.get()), &DbNodeArena::process());
  std::unique_ptr<DbNode> inLoose(DbNodeFactory::the().create(DbNode::kObjType, nullptr));
  EXPECT_EQ(DbNodeArena::arenaOf(inLoose.get()), &DbNodeArena::process()) << "no domain: the current arena";
  EXPECT_EQ(DbNodeArena::arenaOf(db), nullptr) << "a database itself lives on the heap";
  int onStack = 0;
  EXPECT_EQ(DbNodeArena::arenaOf(&onStack), nullptr);
  EXPECT_EQ(DbNodeArena::arenaOf(nullptr), nullptr);
}

TEST_F(DbNodeArenaTest, NodesMadeTogetherSitTogether) {
  DbDatabase* db = mgr.createDatabase();
  std::vector<DbObj*> made;
  for (int i = 0; i < 100; ++i) made.push_back(addObj(*db));
  // The first two addresses set the step that the next ones must repeat. The subtraction is
  // unsigned, so a second node placed below the first would wrap to a huge value and fail the
  // limit too.
  const auto step = reinterpret_cast<uintptr_t>(made[1]) - reinterpret_cast<uintptr_t>(made[0]);
  EXPECT_LE(step, DbNodeArena::kMaxSlotBytes);
  for (size_t i = 1; i < 10; ++i)
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made[i]) - reinterpret_cast<uintptr_t>(made[i - 1]), step) << i;
  EXPECT_EQ(db->nodeArena().chunkCount(), 1u);
}

TEST_F(DbNodeArenaTest, FreedSlotsAreUsedAgain) {
  DbDatabase* db = mgr.createDatabase();
  // Past the quarantine (sanitizer builds hold freed slots back first).
  const size_t n = DbNodeArena::kQuarantineSlots + 8;
  // The set keeps addresses of nodes already deleted; they are compared later but must not be
  // dereferenced.
  std::set<const DbNode*> freed;
  for (size_t i = 0; i < n; ++i) {
    DbObj* o = addObj(*db);
    freed.insert(o);
    EXPECT_TRUE(db->deleteChild(o));
  }
  // Taken after the loop, so that the next node shows reuse only if it needs no further chunk.
  const size_t chunks = db->nodeArena().chunkCount();
  EXPECT_EQ(db->nodeArena().liveSlots(), 0u);
  DbObj* again = addObj(*db);
  EXPECT_EQ(freed.count(again), 1u) << "a freed slot serves the next node of its size";
  EXPECT_EQ(db->nodeArena().chunkCount(), chunks);
  EXPECT_EQ(db->nodeArena().liveSlots(), 1u);
}

TEST_F(DbNodeArenaTest, ClosingADatabaseReleasesItsSlabsAtOnce) {
  DbDatabase* db = mgr.createDatabase();
  std::vector<const void*> made;
  // Enough nodes to need several chunks, which the next check makes sure of; with one chunk the
  // test would not show that every slab goes.
  for (int i = 0; i < 50000; ++i) made.push_back(addObj(*db));
  ASSERT_GT(db->nodeArena().chunkCount(), 1u);
  ASSERT_TRUE(mgr.closeDatabase(db));
  for (const void* p : made) ASSERT_EQ(DbNodeArena::arenaOf(p), nullptr) << "every slab handed back";
}

// Rounds an address down to the start of its chunk by clearing the low bits, which needs
// kChunkBytes to be a power of two and slabs to be aligned to it. Were it 0x10000, 0x2345678 would
// give 0x2340000.
uintptr_t slabOf(const void* p) { return reinterpret_cast<uintptr_t>(p) & ~uintptr_t{DbNodeArena::kChunkBytes - 1}; }

// The slabs of a closed database, pages and all, serve the next one; the
// free ones kept go back to the system when asked.
TEST_F(DbNodeArenaTest, AClosedDatabasesSlabsServeTheNextOneUntilHandedBack) {
  // Free slabs left by earlier tests are dropped first; otherwise the second database could be
  // served one of those, and not one of the slabs gathered here.
  DbNodeArena::releaseFreeSlabs();
  // A baseline, since other arenas in the process may hold slabs of their own; the checks below
  // look at the change from it.
  const size_t held = DbNodeArena::slabBytesHeld();
  DbDatabase* db = mgr.createDatabase();
  std::set<uintptr_t> slabs;
  for (int i = 0; i < 50000; ++i) slabs.insert(slabOf(addObj(*db)));
  const size_t chunks = db->nodeArena().chunkCount();
  // Ties slabOf to the arena's own count: the 50000 addresses must fold into one entry per chunk.
  ASSERT_EQ(slabs.size(), chunks);
  EXPECT_EQ(DbNodeArena::slabBytesHeld(), held + chunks * DbNodeArena::kChunkBytes);
  ASSERT_TRUE(mgr.closeDatabase(db));
  EXPECT_EQ(DbNodeArena::slabBytesHeld(), held) << "free slabs kept are not held";

  DbDatabase* next = mgr.createDatabase();
  EXPECT_EQ(slabs.count(slabOf(addObj(*next))), 1u) << "a slab the closed database freed";
  ASSERT_TRUE(mgr.closeDatabase(next));
  EXPECT_GE(DbNodeArena::releaseFreeSlabs(), chunks * DbNodeArena::kChunkBytes);
  // The first call has emptied the store of free slabs, so a second finds nothing to hand back.
  EXPECT_EQ(DbNodeArena::releaseFreeSlabs(), 0u);
  EXPECT_EQ(DbNodeArena::slabBytesHeld(), held);
}

// A slab that a text of a closed database keeps is held until the text goes.
TEST_F(DbNodeArenaTest, ASlabKeptByATextIsHeldUntilTheTextGoes) {
  const size_t held = DbNodeArena::slabBytesHeld();
  DbDatabase* db = mgr.createDatabase();
  RWClassicWString name;
  {
    // The scope makes this arena the current one, which is how a text, having no domain to name,
    // finds its storage. It ends before the close, so a closed database's arena is not left
    // current.
    DbNodeArenaScope scope(&db->nodeArena());
    // The node has to come first: a text made before the arena has any node goes to the heap.
    addObj(*db);
    name = RWClassicWString(L"Part 000123");
  }
  ASSERT_TRUE(name.blockInArena());
  ASSERT_TRUE(mgr.closeDatabase(db));
  // The node is gone with the database, but the one small text keeps its whole chunk.
  EXPECT_EQ(DbNodeArena::slabBytesHeld(), held + DbNodeArena::kChunkBytes);
  EXPECT_EQ(name.toWString(), L"Part 000123");
  // Assigning an empty text drops the last hold on the block, and with it the slab.
  name = RWClassicWString();
  EXPECT_EQ(DbNodeArena::slabBytesHeld(), held);
}

TEST_F(DbNodeArenaTest, ManyDatabasesKeepTheirNodesApart) {
  std::vector<DbDatabase*> dbs;
  for (int i = 0; i < 4; ++i) dbs.push_back(mgr.createDatabase());
  std::vector<std::vector<DbObj*>> nodes(dbs.size());
  // Going round the databases interleaves their allocations, so nodes of different databases
  // sharing a slab would show up below.
  for (int round = 0; round < 200; ++round)
    for (size_t i = 0; i < dbs.size(); ++i) {
      DbObj* o = addObj(*dbs[i]);
      // Marks each node with its database: 7, 107, 207 and 307. A node overwritten by another
      // database or by the close would read back wrong.
      o->setObjType(static_cast<ApiObjType::Type>(100 * i + 7));
      nodes[i].push_back(o);
    }
  ASSERT_TRUE(mgr.closeDatabase(dbs[1]));
  for (size_t i : {0u, 2u, 3u}) {
    EXPECT_EQ(dbs[i]->nodeArena().liveSlots(), 200u);
    for (DbObj* o : nodes[i]) {
      ASSERT_EQ(DbNodeArena::arenaOf(o), &dbs[i]->nodeArena());
      ASSERT_EQ(o->objType(), static_cast<ApiObjType::Type>(100 * i + 7));
    }
  }
}

TEST_F(DbNodeArenaTest, ANodeKeptByItsCallerOutlivesItsDatabase) {
  DbDatabase* db = mgr.createDatabase();
  addObj(*db);
  // Made for db but never added to it, so the close doesn't delete it and the pointer here remains
  // its owner.
  std::unique_ptr<DbNode> kept(DbNodeFactory::the().create(DbNode::kObjType, db));
  // Taken now because db must not be used after the close; from then on it is compared as an
  // address.
  const DbNodeArena* arena = &db->nodeArena();
  ASSERT_EQ(DbNodeArena::arenaOf(kept.get()), arena);
  ASSERT_TRUE(mgr.closeDatabase(db));
  EXPECT_EQ(DbNodeArena::arenaOf(kept.get()), arena) << "the slab stays while a node in it lives";
  // Writing and reading back shows that the memory is still usable, not just that its address is
  // still known.
  static_cast<DbObj&>(*kept).setObjType(42);
  EXPECT_EQ(static_cast<DbObj&>(*kept).objType(), 42);
  // Saved before the reset: kept.get() would then be null, for which arenaOf answers null in any
  // case, and the check would prove nothing.
  const void* at = kept.get();
  kept.reset();
  EXPECT_EQ(DbNodeArena::arenaOf(at), nullptr) << "the last node takes the slabs with it";
}

TEST_F(DbNodeArenaTest, ADeletedNodeKeptByAnUndoStepSurvivesUndoRedoAndTheClose) {
  DbDatabase* db = mgr.createDatabase();
  DbDatabase* other = mgr.createDatabase();
  auto* d = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType, db));
  ASSERT_TRUE(db->addChild(d));
  DbObj* o = addObj(*d);
  o->setObjType(31);
  ASSERT_TRUE(DbActionsFacadeObjDeleteWithAlert(*d).execute());
  EXPECT_EQ(db->childCount(), 0u);
  // The domain and its object: taken out of the tree, but not freed.
  EXPECT_EQ(db->nodeArena().liveSlots(), 2u) << "the undo step keeps the deleted nodes";
  ASSERT_TRUE(tm.undo(*db));
  // The same pointer must come back, so undo puts the kept node back and doesn't build a copy.
  // Children are counted from 1.
  ASSERT_EQ(db->child(1), d);
  EXPECT_EQ(static_cast<DbObj*>(d->child(1))->objType(), 31);
  ASSERT_TRUE(tm.redo(*db));
  EXPECT_EQ(db->childCount(), 0u);
  // The redo step holds the nodes; the close drops it with the history.
  DbObj* elsewhere = addObj(*other);
  ASSERT_TRUE(mgr.closeDatabase(db));
  EXPECT_EQ(DbNodeArena::arenaOf(d), nullptr);
  EXPECT_EQ(DbNodeArena::arenaOf(elsewhere), &other->nodeArena());
  EXPECT_EQ(other->child(1), elsewhere);
}

TEST_F(DbNodeArenaTest, TextsMadeForADatabaseLieBesideItsNodesAndOutliveItsClose) {
  DbDatabase* db = mgr.createDatabase();
  RWClassicWString name, first;
  DbObj* o;
  {
    DbNodeArenaScope scope(&db->nodeArena());
    first = RWClassicWString(L"before any node");
    o = addObj(*db);
    name = RWClassicWString(L"Part 000123");
  }
  EXPECT_FALSE(first.blockInArena()) << "no node yet to lie beside: the heap";
  ASSERT_TRUE(name.blockInArena()) << "texts made in a database's scope lie in its storage";
  // From the start of the node to the start of the text: the node's size, a red zone and at most
  // one grain of rounding. A text lying before the node would wrap to a huge gap and fail.
  const auto gap = reinterpret_cast<uintptr_t>(name.block()) - reinterpret_cast<uintptr_t>(o);
  EXPECT_LE(gap, sizeof(DbObj) + DbNodeArena::kRedZoneBytes + DbNodeArena::kGrain) << "right after the node made last";
  ASSERT_TRUE(mgr.closeDatabase(db));
  EXPECT_EQ(name.toWString(), L"Part 000123") << "the slab of a text still held outlives the database";
  // With a single holder, the share is the whole block.
  EXPECT_EQ(kvExStringShareBytes(name), name.heapBytes());
  {
    DbNodeArenaScope scope(nullptr);
    EXPECT_FALSE(RWClassicWString(L"loose").blockInArena()) << "the process's nodes keep their texts on the heap";
  }
}

// Texts are cut at a finer grain than slots: a node made after a text of
// any length still starts on a slot boundary, and the texts read back whole.
TEST_F(DbNodeArenaTest, NodesAfterTextsOfAnyLengthStayAligned) {
  DbDatabase* db = mgr.createDatabase();
  std::vector<RWClassicWString> texts;
  {
    DbNodeArenaScope scope(&db->nodeArena());
    // The lengths run past two grains' worth of characters, so the texts end at many different
    // offsets before the next node is made.
    for (size_t len = 1; len <= 2 * DbNodeArena::kGrain + 1; ++len) {
      SCOPED_TRACE(len);
      DbObj* o = addObj(*db);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(o) % DbNodeArena::kGrain, 0u);
      // The letter changes with the length ("b", "cc", "ddd"), so a text overwritten by a
      // neighbour reads back wrong.
      texts.emplace_back(std::wstring(len, static_cast<wchar_t>(L'a' + len)));
      EXPECT_TRUE(texts.back().blockInArena());
    }
  }
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(texts[i].toWString(), std::wstring(i + 1, static_cast<wchar_t>(L'a' + i + 1)));
  // The texts are still held here and are freed after their database is closed.
  ASSERT_TRUE(mgr.closeDatabase(db));
}

TEST_F(DbNodeArenaTest, TheAllocatorMakesTheNodeAndItsCreatorsTextsInTheDatabasesStorage) {
  DbDatabase* db = mgr.createDatabase();
  DbObjAllocator allocator(*db);
  TextMakingCreator creator(kBehaviorPersistent);
  // No scope is opened by the test: the allocator itself has to make the database's arena current
  // while the creator runs.
  DbObj* o = allocator.create(creator);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(DbNodeArena::arenaOf(o), &db->nodeArena());
  EXPECT_TRUE(creator.made.blockInArena());
  EXPECT_FALSE(RWClassicWString(L"after").blockInArena()) << "the scope ends with the creation";
}

TEST_F(DbNodeArenaTest, ObjectsLargerThanASlotLiveOnTheHeap) {
  DbDatabase* db = mgr.createDatabase();
  DbNode* big;
  {
    DbNodeArenaScope scope(&db->nodeArena());
    // A plain new names no domain, so the scope is what offers it this arena; its size alone sends
    // it to the heap.
    big = new BigObj;
  }
  EXPECT_EQ(DbNodeArena::arenaOf(big), nullptr);
  EXPECT_EQ(db->nodeArena().liveSlots(), 0u);
  ASSERT_TRUE(db->addChild(big));
  EXPECT_GE(kvExObjectBytes(big), sizeof(BigObj));
  DbObj* small = addObj(*db);
  // The slot is the object's size rounded up to a whole grain: were they 100 and 16 bytes, (100 +
  // 15) / 16 * 16 gives 112.
  EXPECT_EQ(kvExObjectBytes(small),
            (sizeof(DbObj) + DbNodeArena::kGrain - 1) / DbNodeArena::kGrain * DbNodeArena::kGrain)
      << "a node in a slab counts its slot";
}

TEST_F(DbNodeArenaTest, ScopesNestAndRestore) {
  DbDatabase* a = mgr.createDatabase();
  DbDatabase* b = mgr.createDatabase();
  EXPECT_EQ(&DbNodeArena::current(), &DbNodeArena::process());
  {
    DbNodeArenaScope outer(&a->nodeArena());
    {
      DbNodeArenaScope inner(&b->nodeArena());
      EXPECT_EQ(&DbNodeArena::current(), &b->nodeArena());
    }
    EXPECT_EQ(&DbNodeArena::current(), &a->nodeArena());
    // Lives to the end of the outer block and is destroyed before outer, so the current arena goes
    // back to a's and then to the process's.
    DbNodeArenaScope none(nullptr);
    EXPECT_EQ(&DbNodeArena::current(), &DbNodeArena::process());
  }
  EXPECT_EQ(&DbNodeArena::current(), &DbNodeArena::process());
}

#if KV_RW_ASAN
// The sanitizer still sees a node used after it was deleted.
TEST_F(DbNodeArenaTest, UseOfADeletedNodeIsReported) {
  DbDatabase* db = mgr.createDatabase();
  DbObj* o = addObj(*db);
  ASSERT_TRUE(db->deleteChild(o));
  // The statement runs in a child process, so the test goes on after the abort. The volatile keeps
  // the compiler from dropping the read.
  EXPECT_DEATH(
      {
        volatile long t = o->objType();
        (void)t;
      },
      "use-after-poison");
}

// And a node of a closed database, whose slab is kept for another: freed
// with the database, or with the last text in it.
TEST_F(DbNodeArenaTest, UseOfANodeOfAClosedDatabaseIsReported) {
  // In the first round the close itself frees the slab; in the second a text holds it until name
  // is emptied below.
  for (const bool textOutlivesTheClose : {false, true}) {
    SCOPED_TRACE(textOutlivesTheClose);
    DbDatabase* db = mgr.createDatabase();
    DbObj* o;
    RWClassicWString name;
    {
      DbNodeArenaScope scope(&db->nodeArena());
      o = addObj(*db);
      if (textOutlivesTheClose) name = RWClassicWString(L"Part 000123");
    }
    ASSERT_TRUE(mgr.closeDatabase(db));
    name = RWClassicWString();
    // Matches any sanitizer report, not one kind, since the slab is given up in a different way in
    // each round.
    EXPECT_DEATH(
        {
          volatile long t = o->objType();
          (void)t;
        },
        "AddressSanitizer");
  }
}
#endif

}  // namespace
