// A file whose nodes are built on several threads reads into exactly the
// database a read on one thread makes: node by node (key, type, name,
// description, object type, global unique id, behaviour), the same index,
// the same answer and report; and a file the threads may not build (other
// node types, nodes below the top, damage, a listener) is read by the one
// thread, with its reports and its listeners' calls as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <kestrelmodel/Database/KvReadDatabase.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbReadAndCopy.h>
#include <kestrelmodel/host/DbActions/DbReader.h>
#include <kestrelmodel/host/Idx/IdxCrc32c.h>
#include <kestrelmodel/host/Idx/IdxFormat.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/Modify/KvObjReadSetDisplayName.h>
#include "src/Database/PersistenceFixture.h"

namespace {

// Enough objects at the top for several threads' worth.
constexpr int kMany = 40000;

class KvReadSideBySideTest : public PersistenceFixture {
 protected:
  struct Outcome {
    bool read = false;
    bool sideBySide = false;
    std::string tree;                // the fixture's dump
    std::vector<std::string> nodes;  // what the dump leaves out, node by node
    std::vector<std::string> index;  // "name -> key", by name
    std::vector<std::string> reports;
  };

  // A file of `n` model objects at the top: names kept whole in the index
  // and longer ones, wide ones, one shared by many, empty ones; some with
  // an object type, a global unique id; gaps in the keys (transient
  // objects, not written). With
  // `domainAt` >= 0, a domain (with a child) is the node after that many;
  // with `text`, every description is that.
  std::string makeFile(int n, int domainAt = -1, const std::wstring& text = {}) {
    const std::string name = "made" + std::to_string(made_++) + ".kvdb";
    DbDatabase* db = open(document(name));
    EXPECT_TRUE(db != nullptr);
    for (int i = 0; i < n; ++i) {
      if (i == domainAt) addObj(*addDomain(*db), L"below", L"in the domain");
      std::wstring name = L"Part " + std::to_wstring(100000 + i);
      if (i % 7 == 0) name += L" with a longer name";
      if (i % 11 == 0) name += L" \u4e2d";
      if (i % 5 == 0) name = L"shared";
      if (i % 17 == 0) name.clear();
      KvObj* o = addObj(*db, name, !text.empty() ? text : i % 3 ? L"Description of part " + std::to_wstring(i) : L"");
      if (i % 29 == 0) addObj(*db, L"not written", L"", kBehaviorTransient);
      if (i % 13 == 0) o->setObjType(static_cast<ApiObjType::Type>(7 + i % 100000));
      if (i % 19 == 0) {
        ApiGlobalUniqueId g;
        g.bytes[0] = static_cast<uint8_t>(i);
        g.bytes[15] = 1;
        o->setGlobalUniqueId(g);
      }
    }
    EXPECT_TRUE(write(*db));
    mgr().closeDatabase(db);
    return fileBytes(name);
  }

  static void take(DbDatabase& db, Outcome& o) {
    o.tree = dump(db);
    db.displayNameMap().forEach([&](const RWClassicWString& name, DbNode* n) {
      o.index.push_back(name.toUtf8().str() + " -> " + n->key().toString());
    });
    // By name; a name's nodes in the index's order.
    auto nameIn = [](const std::string& entry) { return entry.substr(0, entry.rfind(" -> ")); };
    std::stable_sort(o.index.begin(), o.index.end(),
                     [&](const std::string& a, const std::string& b) { return nameIn(a) < nameIn(b); });
    for (DbNode* n : db.children()) {
      const DbObj* obj = n->asDbObj();
      std::string line =
          n->key().toString() + " behaviour " + std::to_string(reinterpret_cast<uintptr_t>(n->getBehavior()));
      if (obj) line += " type " + std::to_string(obj->objType()) + " id " + obj->globalUniqueId().toString();
      o.nodes.push_back(line);
    }
    for (const ApiErrReport& r : apiErr.reports()) o.reports.push_back(r.code + " " + r.detail);
  }

  // `bytes` read into a new database on `threads` threads; with `copy`, as
  // a copy into a database that holds a few nodes already; the database
  // holding objects at the components `before` first.
  Outcome readWith(const std::string& bytes, unsigned threads, bool copy = false,
                   const std::vector<uint32_t>& before = {}) {
    DbDatabase* db = mgr().createDatabase();
    if (copy)
      for (int i = 0; i < 3; ++i) addObj(*db, L"there before");
    for (uint32_t c : before) {
      auto* o = static_cast<KvObj*>(DbNodeFactory::the().create(KvObj::kType));
      EXPECT_TRUE(db->addChild(o, c));
      o->setDisplayName(L"there before");
    }
    apiErr.clear();
    Outcome o;
    DbReadAndCopy::KeyMap keys([](const ApiProtoKey& k) { return static_cast<unsigned>(k.value); });
    std::unique_ptr<DbReader> r = copy ? std::make_unique<DbReadAndCopy>(*db, db->documentRef(), *db, keys)
                                       : std::make_unique<DbReader>(*db, db->documentRef(), *db);
    r->setThreads(threads);
    o.read = r->readFromBytes(bytes, "bytes");
    o.sideBySide = r->builtSideBySide();
    take(*db, o);
    if (copy) o.nodes.push_back("key map " + std::to_string(keys.entries()));
    mgr().closeDatabase(db);
    return o;
  }

  // `bytes` read from a file on `threads` threads (read whole, its blocks
  // joined in place, when large).
  Outcome readFileWith(const std::string& bytes, unsigned threads) {
    Outcome o;
    DbDatabase* db = nullptr;
    o.read = readFileOnThreads(bytes, threads, db);
    if (db) {
      take(*db, o);
      mgr().closeDatabase(db);
    }
    return o;
  }

  static void expectSame(const Outcome& one, const Outcome& many) {
    EXPECT_EQ(many.read, one.read);
    EXPECT_EQ(many.reports, one.reports);
    EXPECT_TRUE(many.tree == one.tree) << "the nodes' keys, names or descriptions differ";
    EXPECT_TRUE(many.nodes == one.nodes) << "the nodes' behaviours, object types or ids differ";
    EXPECT_TRUE(many.index == one.index) << "the display-name index differs";
  }

  // The offset of block `i`'s payload (every block before it full).
  static size_t block(size_t i) {
    return idxformat::kHeaderSize + i * (idxformat::kMaxBlockPayload + idxformat::kBlockOverhead) + 4;
  }
  // `bytes` with byte `at` of its body (in block `i`) set to `value`, the
  // block's checksum made to fit again: damage only the nodes can see.
  static std::string resealed(std::string bytes, size_t at, char value) {
    size_t i = (at - idxformat::kHeaderSize) / (idxformat::kMaxBlockPayload + idxformat::kBlockOverhead);
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    const size_t payload = block(i);
    const uint32_t length = idxformat::getU32(p + payload - 4);
    bytes[at] = value;
    unsigned char prefix[8];
    idxformat::putU32(prefix, static_cast<uint32_t>(i));
    idxformat::putU32(prefix + 4, length);
    idxformat::putU32(p + payload + length, idxCrc32cExtend(idxCrc32c(prefix, 8), p + payload, length));
    return bytes;
  }

  int made_ = 0;
};

TEST_F(KvReadSideBySideTest, ThreadsBuildTheNodesOneThreadWould) {
  const std::string many = makeFile(kMany);
  struct Case {
    const char* name;
    std::string bytes;
    bool copy;
    bool sideBySide;  // whether several threads build the nodes
    std::vector<uint32_t> before = {};  // the components of objects there before
  };
  const Case cases[] = {
      {"below the node count for threads", makeFile(3000), false, false},
      {"one node short of the count", makeFile(16383), false, false},
      {"at the count", makeFile(16384), false, true},
      {"a part's worth more", makeFile(16384 + 8192), false, true},
      {"many", many, false, true},
      {"many, as a copy beside nodes there before", many, true, true},
      {"many, beside a node at a key of the file", many, false, false, {5}},
      {"many, beside a node past the file's keys", many, false, true, {4000000}},
      {"a domain late in the file", makeFile(kMany, kMany - 10), false, false},
      {"a domain first", makeFile(kMany, 0), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome one = readWith(c.bytes, 1, c.copy, c.before);
    EXPECT_EQ(one.read, c.sideBySide || c.before.empty());  // a key taken is damage
    EXPECT_FALSE(one.sideBySide);
    for (unsigned threads : {2u, 4u, 7u}) {
      SCOPED_TRACE(threads);
      const Outcome several = readWith(c.bytes, threads, c.copy, c.before);
      EXPECT_EQ(several.sideBySide, c.sideBySide);
      expectSame(one, several);
      if (!c.copy && c.before.empty()) expectSame(one, readFileWith(c.bytes, threads));
    }
  }
}

// A file large enough to be read in ranges side by side, each range into
// its place in the one buffer, on more threads than the ranges it is read
// in and on fewer: what one thread reads.
TEST_F(KvReadSideBySideTest, AFileReadInRangesIsTheFileReadOnOneThread) {
  const std::string large = makeFile(kMany / 2, -1, std::wstring(500, L'd'));
  ASSERT_GT(large.size(), size_t{8} << 20);
  const Outcome one = readFileWith(large, 1);
  EXPECT_TRUE(one.read);
  for (unsigned threads : {2u, 3u, 11u}) {
    SCOPED_TRACE(threads);
    const Outcome several = readFileWith(large, threads);
    expectSame(one, several);
  }
}

// Descriptions whose bytes are nodes one after the other: a thread looking
// for where its part begins may take one of them for a node, and must find
// out (the part before it ends elsewhere). The nodes are still built side
// by side, into what one thread makes.
TEST_F(KvReadSideBySideTest, TextsThatLookLikeNodesDoNotSplitTheParts) {
  // The body of a file of one object: one node, its bytes each a text unit
  // (a unit below 128 is written as that byte).
  const std::string one = makeFile(1);
  const size_t payload = block(0);
  const auto* p = reinterpret_cast<const unsigned char*>(one.data());
  const std::string node = one.substr(payload, idxformat::getU32(p + payload - 4));
  std::wstring text;
  for (int copy = 0; copy < 12; ++copy)
    for (char b : node) {
      ASSERT_LT(static_cast<unsigned char>(b), 128u);
      text += static_cast<wchar_t>(b);
    }
  const std::string bytes = makeFile(kMany, -1, text);
  const Outcome single = readWith(bytes, 1);
  EXPECT_TRUE(single.read);
  for (unsigned threads : {2u, 4u, 7u}) {
    SCOPED_TRACE(threads);
    const Outcome several = readWith(bytes, threads);
    EXPECT_TRUE(several.sideBySide);
    expectSame(single, several);
  }
}

TEST_F(KvReadSideBySideTest, LateDamageIsReadAndReportedByOneThread) {
  const std::string good = makeFile(20000);  // two parts
  const size_t late = good.size() - 3 * idxformat::kMaxBlockPayload;
  int failed = 0;
  // Bytes changed in the nodes of a late block, each block still sound:
  // whatever the change comes to, the threads come to the same.
  for (size_t step = 0; step < 10; ++step) {
    for (char value : {'\x00', '\xff'}) {
      const size_t at = late + step * 41;
      SCOPED_TRACE(testing::Message() << "byte " << at << " set to " << static_cast<int>(value));
      const std::string bytes = resealed(good, at, value);
      const Outcome one = readWith(bytes, 1);
      const Outcome several = readWith(bytes, 4);
      expectSame(one, several);
      if (!one.read) {
        ++failed;
        EXPECT_FALSE(several.sideBySide);
        EXPECT_EQ(several.reports.size(), 1u);
      }
    }
  }
  EXPECT_GT(failed, 0) << "no change was damage: the cases test nothing of it";
}

TEST_F(KvReadSideBySideTest, ListenersHearWhatTheyHearOnOneThread) {
  const std::string bytes = makeFile(kMany);
  // The names read, in the order the read-set's aspect action sees them.
  struct Names : KvExAspectAction {
    std::vector<std::string> seen;
    bool act() override {
      seen.push_back(static_cast<KvObj&>(currentAction()->object()).displayName().toUtf8().str());
      return true;
    }
  };
  struct Reads : KvExAspectAction {
    size_t runs = 0;
    bool act() override { return ++runs > 0; }
  };
  struct Told : ApiBaseObserverAct {
    int modified = 0;
    bool objModified(const ApiId&, ApiObjObserverData*) override { return ++modified > 0; }
  };
  enum class Listener { readSet, objectRead, observer };
  for (Listener who : {Listener::readSet, Listener::objectRead, Listener::observer}) {
    SCOPED_TRACE(static_cast<int>(who));
    Outcome outcome[2];
    Names names[2];
    Reads reads[2];
    Told told[2];
    for (int k = 0; k < 2; ++k) {
      if (who == Listener::readSet) KvExAspectActionsMap::the().kvObjReadSetDisplayNameList.add(&names[k]);
      if (who == Listener::objectRead) KvExAspectActionsMap::the().kvObjReadList.add(&reads[k]);
      if (who == Listener::observer) KvExObserverMgr::the().addObserverForAll(&told[k]);
      outcome[k] = readWith(bytes, k == 0 ? 1 : 4);
      KvExAspectActionsMap::the().kvObjReadSetDisplayNameList.remove(&names[k]);
      KvExAspectActionsMap::the().kvObjReadList.remove(&reads[k]);
      KvExObserverMgr::the().removeObserver(&told[k]);
    }
    EXPECT_TRUE(outcome[0].read);
    EXPECT_FALSE(outcome[1].sideBySide);
    expectSame(outcome[0], outcome[1]);
    EXPECT_EQ(names[1].seen, names[0].seen);
    EXPECT_EQ(reads[1].runs, reads[0].runs);
    EXPECT_EQ(told[1].modified, told[0].modified);
    EXPECT_EQ(names[0].seen.size(), who == Listener::readSet ? static_cast<size_t>(kMany) : 0u);
    EXPECT_EQ(reads[0].runs, who == Listener::objectRead ? static_cast<size_t>(kMany) : 0u);
  }
}

}  // namespace
