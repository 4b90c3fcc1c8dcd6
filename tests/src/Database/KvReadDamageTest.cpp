// Damaged files, read in each of the three ways: every truncation of a valid
// file and every changed byte reads as false, with one report naming what
// is wrong and where, and the target exactly as it was.
#include <gtest/gtest.h>

#include <kestrelmodel/Database/KvReadAndAdd.h>
#include <kestrelmodel/Database/KvReadDatabase.h>
#include <kestrelmodel/Database/KvReadToObj.h>
#include <kestrelmodel/host/DbActions/DbInstanceMgr.h>
#include "src/Database/PersistenceFixture.h"

namespace {

// SetUp writes one valid file and keeps its bytes in `good`; each test stores a variant of them as
// damaged.kvdb and reads that. The host database is the target of two of the three ways and serves
// every variant of a test, so each pass has to leave it as it found it.
class KvReadDamageTest : public PersistenceFixture {
 protected:
  void SetUp() override {
    PersistenceFixture::SetUp();
    DbDatabase* src = open(document("good.kvdb"));
    addObj(*src, L"first", L"one");
    DbDomain* d = addDomain(*src);
    // A name outside ASCII, an empty description and an empty name, one level down, give the
    // byte-by-byte tests more kinds of content to damage.
    addObj(*d, L"n\u00e9sted", L"");
    addObj(*d, L"", L"no name");
    addObj(*src, L"last", L"three");
    ASSERT_TRUE(write(*src));
    good = fileBytes("good.kvdb");

    damaged = document("damaged.kvdb");
    host = open(document("host.kvdb"));
    hostDomain = addDomain(*host);
    hostObj = addObj(*hostDomain, L"host");
    addObj(*hostDomain, L"neighbour");
  }

  // Reads `bytes` in the three ways and checks each failed cleanly.
  void expectRefusedEveryWay(const std::string& bytes) {
    putFile("damaged.kvdb", bytes);
    // Taken before the first read, as both reads into the host are compared with it.
    const std::string hostBefore = dump(*host);
    const size_t entriesBefore = host->displayNameMap().entryCount();
    const uint32_t nextBefore = hostDomain->nextFreeComponent().value;

    {
      apiErr.clear();
      KvReadDatabase r(damaged, nullptr);
      EXPECT_FALSE(r.read());
      expectOneDamageReport("as a database");
      // The failed read still leaves a database registered for the document; it must be as empty
      // as a new one, with 1 as its next free component.
      DbDatabase* db = mgr().databaseOfDocument(damaged);
      ASSERT_NE(db, nullptr);
      EXPECT_EQ(db->childCount(), 0u);
      EXPECT_EQ(db->displayNameMap().entryCount(), 0u);
      EXPECT_EQ(db->nextFreeComponent().value, 1u);
      EXPECT_TRUE(r.oldestDatabaseVersion().isNull());
    }
    {
      apiErr.clear();
      KvReadAndAdd r(damaged, *hostObj);
      EXPECT_FALSE(r.read());
      expectOneDamageReport("read and add");
      EXPECT_EQ(dump(*host), hostBefore);
      EXPECT_EQ(host->displayNameMap().entryCount(), entriesBefore);
      EXPECT_EQ(hostDomain->nextFreeComponent().value, nextBefore);
      // Key 1 belongs to the first object of the good file, so an entry left over from a partial
      // read would show here.
      EXPECT_EQ(r.keyToObj(ApiKey({1})), nullptr);
    }
    {
      apiErr.clear();
      KvReadToObj r(damaged, *hostObj, nullptr);
      EXPECT_FALSE(r.read());
      expectOneDamageReport("into an instance manager");
      // The instance manager made before the read stays, holding nothing.
      DbDomain* im = r.getRootDomain();
      ASSERT_NE(dynamic_cast<DbInstanceMgr*>(im), nullptr);
      EXPECT_EQ(im->childCount(), 0u);
      EXPECT_EQ(host->displayNameMap().entryCount(), entriesBefore);
      // Taken out before the dump is compared, since the instance manager is itself a child of
      // hostDomain and would appear as a difference.
      hostDomain->deleteChild(im);
      EXPECT_EQ(dump(*host), hostBefore);
    }
  }
  void expectOneDamageReport(const char* way) {
    SCOPED_TRACE(way);
    // A failed ASSERT leaves only this helper, not its callers, so the loops over the variants ask
    // HasFatalFailure themselves.
    ASSERT_EQ(apiErr.reports().size(), 1u);
    const ApiErrReport& r = apiErr.reports()[0];
    EXPECT_EQ(r.code, "DB_FILE_DAMAGED");
    EXPECT_EQ(r.function, "DbReader::execute");
    EXPECT_NE(r.detail.find(path("damaged.kvdb") + ": byte "), std::string::npos) << r.detail;
  }

  std::string good;
  ApiDocumentRef damaged;
  DbDatabase* host = nullptr;
  DbDomain* hostDomain = nullptr;
  KvObj* hostObj = nullptr;
};

// The control for the tests below: the same document and host accept the undamaged bytes, so a
// refusal there comes from the damage.
TEST_F(KvReadDamageTest, TheGoodFileReadsInEveryWay) {
  putFile("damaged.kvdb", good);
  KvReadDatabase asDatabase(damaged, nullptr);
  EXPECT_TRUE(asDatabase.read());
  KvReadAndAdd andAdd(damaged, *hostObj);
  EXPECT_TRUE(andAdd.read());
  KvReadToObj toObj(damaged, *hostObj, nullptr);
  EXPECT_TRUE(toObj.read());
  EXPECT_EQ(dump(*toObj.getRootDomain()), dump(*mgr().databaseOfDocument(damaged)));
}

TEST_F(KvReadDamageTest, EveryTruncation) {
  // Runs from the empty file (cut 0) to one byte short; the whole file is left out because it is
  // valid.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(good.size()));
    expectRefusedEveryWay(good.substr(0, cut));
    if (HasFatalFailure()) return;
  }
}

TEST_F(KvReadDamageTest, EveryChangedByte) {
  for (size_t at = 0; at < good.size(); ++at) {
    // No mask is zero, so the byte always changes: one low bit, one higher bit, then all eight.
    // For example 0x41 becomes 0x40, 0x51 and 0xBE.
    for (unsigned char mask : {0x01, 0x10, 0xFF}) {
      SCOPED_TRACE("byte " + std::to_string(at) + " ^ " + std::to_string(mask));
      std::string bad = good;
      bad[at] = static_cast<char>(bad[at] ^ mask);
      expectRefusedEveryWay(bad);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
