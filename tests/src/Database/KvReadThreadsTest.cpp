// A read on several threads gives what a read on one gives: the same
// answer, the same database, the same display-name index and the same
// report, over a table of files large enough for the threads to share the
// work (many blocks, many names), sound and damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <kestrelmodel/Database/KvReadDatabase.h>
#include <kestrelmodel/host/DbActions/DbReader.h>
#include <kestrelmodel/host/Idx/IdxFormat.h>
#include "src/Database/PersistenceFixture.h"

namespace {

class KvReadThreadsTest : public PersistenceFixture {
 protected:
  // What a read came to.
  struct Outcome {
    bool read = false;
    std::string tree;
    std::vector<std::string> index;  // "name -> key", sorted
    std::vector<std::string> reports;
    bool operator==(const Outcome&) const = default;
  };

  void SetUp() override {
    PersistenceFixture::SetUp();
    DbDatabase* src = open(document("source.kvdb"));
    // Enough names for the index to hash them on several threads, enough
    // blocks for the checksums to be checked on several: names kept whole
    // in the index's slots and longer ones, wide ones, shared and empty.
    for (int i = 0; i < 50000; ++i) {
      std::wstring name = L"Part " + std::to_wstring(100000 + i);
      if (i % 7 == 0) name += L" with a longer name";
      if (i % 11 == 0) name += L" \u4e2d";
      if (i % 13 == 0) name = L"shared";
      if (i % 17 == 0) name.clear();
      addObj(*src, name, L"Description of part " + std::to_wstring(i));
    }
    DbDomain* d = addDomain(*src);
    addObj(*d, L"nested", L"below");
    ASSERT_TRUE(write(*src));
    good = fileBytes("source.kvdb");
    ASSERT_GT(good.size(), 40u * (idxformat::kMaxBlockPayload + idxformat::kBlockOverhead));
  }

  Outcome readWith(const std::string& bytes, unsigned threads) {
    Outcome o;
    DbDatabase* db = nullptr;
    o.read = readFileOnThreads(bytes, threads, db);
    if (db) takeDatabase(*db, o);
    for (const ApiErrReport& r : apiErr.reports()) o.reports.push_back(r.code + " " + r.detail);
    return o;
  }
  // The tree and index of `db` into `o`; `db` is closed.
  static void takeDatabase(DbDatabase& db, Outcome& o) {
    o.tree = dump(db);
    db.displayNameMap().forEach([&](const RWClassicWString& name, DbNode* n) {
      o.index.push_back(name.toUtf8().str() + " -> " + n->key().toString());
    });
    std::sort(o.index.begin(), o.index.end());
    mgr().closeDatabase(&db);
  }

  // The same, read from the bytes in memory into a database of its own.
  Outcome readBytesWith(const std::string& bytes, unsigned threads) {
    DbDatabase* db = mgr().createDatabase();
    apiErr.clear();
    Outcome o;
    {
      DbReader r(*db, db->documentRef(), *db);
      r.setThreads(threads);
      o.read = r.readFromBytes(bytes, "bytes");
    }
    takeDatabase(*db, o);
    for (const ApiErrReport& r : apiErr.reports()) o.reports.push_back(r.code + " " + r.detail);
    return o;
  }
  // The file with the length of block `i` set to more than a block holds.
  std::string overlong(std::string b, size_t i) const {
    idxformat::putU32(reinterpret_cast<unsigned char*>(b.data() + block(i) - 4), 70000);
    return b;
  }

  // The file with byte `at` changed.
  std::string changed(size_t at) const {
    std::string b = good;
    b[at] = static_cast<char>(b[at] ^ 0x40);
    return b;
  }
  // The offset of block `i`'s payload.
  static size_t block(size_t i) {
    return idxformat::kHeaderSize + i * (idxformat::kMaxBlockPayload + idxformat::kBlockOverhead) + 4;
  }

  std::string good;
};

TEST_F(KvReadThreadsTest, EveryThreadCountReadsAsOne) {
  struct Case {
    const char* name;
    std::string bytes;
    bool reads;
  };
  std::string twoBad = changed(block(30) + 5);
  twoBad[block(5) + 9] ^= 0x01;
  std::string cut = changed(block(3) + 1);
  cut.resize(block(38) + 100);  // then a block runs past the end
  const Case cases[] = {
      {"sound", good, true},
      {"a late block damaged", changed(block(37) + 17), false},
      {"two blocks damaged: the first is reported", twoBad, false},
      {"a damaged block before a cut", cut, false},
      {"cut inside the blocks", good.substr(0, block(20)), false},
      {"the trailer damaged", changed(good.size() - 10), false},
      {"a block claims too much", overlong(good, 25), false},
      {"a block claims too much after a damaged one", overlong(changed(block(10) + 3), 25), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome one = readWith(c.bytes, 1);
    EXPECT_EQ(one.read, c.reads);
    EXPECT_EQ(one.reports.size(), c.reads ? 0u : 1u);
    if (c.reads) {
      EXPECT_EQ(one.index.size(), 50001u);
    }
    const Outcome oneInMemory = readBytesWith(c.bytes, 1);
    EXPECT_EQ(oneInMemory.read, c.reads);
    for (unsigned threads : {2u, 4u, 0u}) {
      SCOPED_TRACE(threads);
      const Outcome many = readWith(c.bytes, threads);
      EXPECT_EQ(many.read, one.read);
      EXPECT_EQ(many.reports, one.reports);
      EXPECT_EQ(many.tree, one.tree);
      EXPECT_TRUE(many.index == one.index) << "the display-name index differs";
      const Outcome inMemory = readBytesWith(c.bytes, threads);
      EXPECT_EQ(inMemory.reports, oneInMemory.reports);
      EXPECT_EQ(inMemory.tree, oneInMemory.tree);
      EXPECT_TRUE(inMemory.index == oneInMemory.index) << "the display-name index differs";
    }
  }
}

}  // namespace
