// The bytes DbWrite makes: a table of databases, each written as earlier
// builds wrote it (size and digest of the whole file), the same whether the
// writers' aspect actions are registered (each node's writer action runs) or
// not (the records are written without the actions), and the same in the
// file as in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include <kestrelmodel/host/Attributes/AttrMgr.h>
#include <kestrelmodel/host/Database/DbAppObj.h>
#include <kestrelmodel/host/Database/DbObj.h>
#include <kestrelmodel/host/KvExecute/KvExAction.h>
#include <kestrelmodel/host/KvExecute/KvExAspectAction.h>
#include <kestrelmodel/host/DbActions/DbWrite.h>
#include <kestrelmodel/Model/KvObjWriter.h>
#include <kestrelmodel/host/Platform/PlatformFile.h>
#include "src/Database/PersistenceFixture.h"

namespace {

// FNV-1a, 64 bits.
uint64_t digest(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  // The unsigned char matters: a plain char of 0x80 or more could be sign-extended and disturb the
  // upper bits of h. The product wraps modulo 2^64, and empty input gives the starting value.
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

std::wstring repeated(const std::wstring& piece, size_t times) {
  std::wstring out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Counts the actions it runs for and the objects they were on.
class CountingAspect : public KvExAspectAction {
 public:
  // Succeeds without touching the record, so that a registered counter leaves the compared bytes
  // alone.
  bool act() override {
    ++runs;
    return true;
  }
  size_t runs = 0;
};

struct Case {
  const char* name;
  std::function<void(DbDatabase&)> fill;
  size_t size;      // of the file as earlier builds wrote it
  uint64_t digest;  // of those bytes
};

// The fixture's makers, for the table.
struct Fixture : PersistenceFixture {
  using PersistenceFixture::addDomain;
  using PersistenceFixture::addObj;
};

// Adds a bare DbObj, which unlike the objects of addObj has no name or description. The id bytes
// run 1, 18, 35 and so on; the cast keeps the low eight bits, so a value such as 15 * 17 + 1 = 256
// is stored as 0.
void plainObj(DbDomain& in, int objType, bool withGuid) {
  auto* o = static_cast<DbObj*>(DbNodeFactory::the().create(DbNode::kObjType));
  EXPECT_TRUE(in.addChild(o));
  KvExNodeBehaviorMgr::the().setNodeBehavior(kBehaviorPersistent, *o);
  o->setObjType(objType);
  if (withGuid) {
    ApiGlobalUniqueId id;
    for (size_t i = 0; i < id.bytes.size(); ++i) id.bytes[i] = static_cast<uint8_t>(i * 17 + 1);
    o->setGlobalUniqueId(id);
  }
}

// Size and digest pin the exact bytes, so any change to a filler, even to the order of its calls,
// needs new numbers. The fillers must therefore give the same content on every run.
const Case kCases[] = {
    {"Empty", [](DbDatabase&) {}, 44, 0xa7a87f377a415a40ull},
    {"OneObject", [](DbDatabase& db) { Fixture::addObj(db, L"H\u00e9", L"d"); }, 73, 0x0dd30330a5d29d18ull},
    {"EmptyTexts", [](DbDatabase& db) { Fixture::addObj(db, L"", L""); }, 69, 0x7bcbceee4465b32bull},
    {"AsciiRunsOfEveryLength",
     [](DbDatabase& db) {
       // Each length has its own letter: n = 0 gives an empty name, n = 1 gives "b", n = 19 gives
       // nineteen times "t".
       for (size_t n = 0; n < 20; ++n) Fixture::addObj(db, std::wstring(n, L'a' + static_cast<wchar_t>(n)), L"x");
     },
     602, 0x927d0d6c13379337ull},
    {"HighUnitsInsideAsciiRuns",
     [](DbDatabase& db) {
       for (size_t at = 0; at < 18; ++at) {
         std::wstring name(17, L'q');
         name[at] = at % 2 ? L'\u00ff' : L'\u0080';
         Fixture::addObj(db, name, name.substr(0, at));
       }
     },
     834, 0x7a7ecf13f37a1f82ull},
    {"WideUnits",
     [](DbDatabase& db) {
       Fixture::addObj(db, L"\u4e2d\u6587 name", L"caf\u00e9 \u20ac");
       Fixture::addObj(db, std::wstring{L'a', static_cast<wchar_t>(0x1F600), L'b'}, std::wstring{static_cast<wchar_t>(0xD800)});
       Fixture::addObj(db, std::wstring{static_cast<wchar_t>(0xDFFF), static_cast<wchar_t>(0x10FFFF)}, L"\u007f\u0080");
     },
     139, 0xa93ee48c47259bc3ull},
    {"FramesOfTwoAndThreeLengthBytes",
     [](DbDatabase& db) {
       // The lengths lie around 2^7 and above 2^14: 126, 127 and 128 ASCII letters, then 70
       // letters that take 140 bytes in UTF-8, then texts of 20000 and 18000 UTF-8 bytes.
       Fixture::addObj(db, std::wstring(126, L'n'), std::wstring(127, L'd'));
       Fixture::addObj(db, std::wstring(128, L'n'), repeated(L"\u00e9", 70));
       Fixture::addObj(db, repeated(L"long name ", 2000), repeated(L"\u4e2d", 6000));
     },
     38643, 0x064937cc11033aefull},
    {"AttributesApplicationObjectsIds",
     [](DbDatabase& db) {
       KvObj* o = Fixture::addObj(db, L"with extras", L"");
       o->levelAttrMgr(db)->set("colour", 3, L"red");
       o->levelAttrMgr(db)->set("weight", -2, repeated(L"9", 200));
       // The explicit length of 16 keeps the zero byte and the "here" after it; without it the
       // string would end after the newline, at 11 bytes.
       o->setAppObj(DbAppObj("note", std::string("some bytes\n\0here", 16)));
       o->setAppObj(DbAppObj("big", std::string(300, 'b')));
       plainObj(db, 1, false);
       plainObj(db, -7, true);
       plainObj(db, 123456, true);
     },
     696, 0x2898fc200877318dull},
    {"NestedDomainsTransientLeftOut",
     [](DbDatabase& db) {
       DbDomain* d = Fixture::addDomain(db);
       Fixture::addObj(*d, L"inner", L"one");
       DbDomain* dd = Fixture::addDomain(*d);
       KvObj* deep = Fixture::addObj(*dd, L"deeper", L"two");
       // Counted from the object's own domain dd as level 0, d is level 1 and the database level
       // 2, so both attributes belong to levels outside the object's own domain.
       deep->levelAttrMgr(*d)->set("at level 1", 5, L"v");
       deep->levelAttrMgr(db)->set("above the domain", 5, L"v");
       Fixture::addObj(*d, L"gone", L"", kBehaviorTransient);
       // The child is added with the default behaviour: it is its domain that is transient, not
       // the object itself. The object "after" shows that siblings following left-out nodes are
       // still written.
       DbDomain* t = Fixture::addDomain(db, kBehaviorTransient);
       Fixture::addObj(*t, L"below a transient domain", L"");
       Fixture::addObj(db, L"after", L"three");
     },
     186, 0x996765d539a8617bull},
    {"ManyBlocks",
     [](DbDatabase& db) {
       for (int i = 0; i < 30000; ++i) {
         wchar_t name[32], text[64];
         // The sizes count wide characters, terminator included: the name needs 12 of 32 and the
         // text 45 of 64.
         std::swprintf(name, 32, L"Part %06d", i);
         std::swprintf(text, 64, L"Description of part %06d, created by bench", i);
         // The remainder is 0 for i = 0, 97, 194 and so on, so 310 of the 30000 objects get the
         // short non-ASCII description.
         Fixture::addObj(db, name, i % 97 ? text : L"\u00e9t\u00e9");
       }
     },
     2191716, 0xbb1970fa07f500a7ull},
    {"ANodeOverSeveralBlocks",
     [](DbDatabase& db) {
       Fixture::addObj(db, L"before", L"");
       KvObj* o = Fixture::addObj(db, L"large", repeated(L"0123456789", 9000));
       std::string data(200'000, '\0');
       // As 31 is odd, the pattern runs through all 256 byte values, zero included, before it
       // repeats.
       for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
       o->setAppObj(DbAppObj("blob", data));
       Fixture::addObj(db, L"after", L"");
     },
     290165, 0x500c7d22202cc28bull},
};

class DbWriteBytesTest : public PersistenceFixture, public ::testing::WithParamInterface<Case> {
 protected:
  DbDatabase* made() {
    DbDatabase* db = open(document("table.kvdb"));
    GetParam().fill(*db);
    return db;
  }
  static std::string bytesOf(DbDatabase& db) {
    DbWrite w(db, db.documentRef(), db);
    std::string bytes;
    // The generation becomes part of the file, so the digests in the table hold for 7 only.
    EXPECT_TRUE(w.writeToBytes(bytes, 7));
    return bytes;
  }
};

TEST_P(DbWriteBytesTest, TheBytesEarlierBuildsWrote) {
  DbDatabase* db = made();
  std::string bytes = bytesOf(*db);
  EXPECT_EQ(bytes.size(), GetParam().size);
  EXPECT_EQ(digest(bytes), GetParam().digest);
}

TEST_P(DbWriteBytesTest, TheSameThroughEachNodesWriterAction) {
  DbDatabase* db = made();
  // Must be made before the counters are registered below, as it stands for the write without
  // actions.
  const std::string direct = bytesOf(*db);
  CountingAspect kvObjs, others;
  KvExAspectActionsMap& lists = KvExAspectActionsMap::the();
  ASSERT_TRUE(lists.kvObjWriteList.add(&kvObjs));
  ASSERT_TRUE(lists.dbWriteList.add(&others));
  DbWrite w(*db, db->documentRef(), *db);
  std::string throughActions;
  // Uses the same generation as bytesOf, or the bytes would differ. The result is checked with
  // EXPECT, not ASSERT, so that a failed write still reaches the removals: the lists are shared by
  // the process, while the counters live on this stack.
  EXPECT_TRUE(w.writeToBytes(throughActions, 7));
  lists.kvObjWriteList.remove(&kvObjs);
  lists.dbWriteList.remove(&others);
  EXPECT_EQ(throughActions, direct);
  // Every node written ran its writer action, with that action's list.
  EXPECT_EQ(kvObjs.runs + others.runs, w.nodeCount());
}

TEST_P(DbWriteBytesTest, TheFileHoldsTheBytesMadeInMemory) {
  DbDatabase* db = made();
  ASSERT_TRUE(write(*db));
  const std::string inFile = fileBytes("table.kvdb");
  // The file's content generation is 1 (a new file); in memory it is asked for.
  DbWrite w(*db, db->documentRef(), *db);
  std::string inMemory;
  ASSERT_TRUE(w.writeToBytes(inMemory, 1));
  EXPECT_EQ(inFile, inMemory);
}

// An application's model object whose writer adds a byte to its records.
class StampedObj : public KvObj {
 public:
  // Counts its runs and can be told to fail; otherwise it leaves the record to KvObjWriter. The
  // two switches are static because the write creates the writer itself and a test has no instance
  // to set. They outlive a test, so each test sets what it relies on.
  class Writer : public KvObjWriter {
   public:
    using KvObjWriter::KvObjWriter;
    bool act() override {
      ++runs;
      // A failing run is counted too, but stops before the base class writes anything.
      return !fails && KvObjWriter::act();
    }
    static inline size_t runs = 0;
    static inline bool fails = false;
  };
  // Gives a writer only when the action is a DbWrite; for another action the cast yields null and
  // the result is an empty pointer.
  RTAutoPtr<DbAction> createWriter(DbAction& writing) const override {
    auto* write = dynamic_cast<DbWrite*>(&writing);
    return write ? RTAutoPtr<DbAction>(new Writer(*this, *write)) : RTAutoPtr<DbAction>();
  }
};

TEST_F(PersistenceFixture, AClassDerivedFromTheModelObjectIsWrittenByItsOwnWriter) {
  DbDatabase* db = open(document("derived.kvdb"));
  addObj(*db, L"plain", L"");
  auto* stamped = new StampedObj;
  ASSERT_TRUE(db->addChild(stamped));
  // Transient nodes are left out of a file, so the behaviour is set here explicitly.
  KvExNodeBehaviorMgr::the().setNodeBehavior(kBehaviorPersistent, *stamped);
  stamped->setDisplayName(L"stamped");
  StampedObj::Writer::runs = 0;
  DbWrite w(*db, db->documentRef(), *db);
  std::string bytes;
  ASSERT_TRUE(w.writeToBytes(bytes));
  // One run for two objects: "plain" goes through the base class's writer.
  EXPECT_EQ(StampedObj::Writer::runs, 1u);
  EXPECT_NE(bytes.find("stamped"), std::string::npos);
}

// A node that cannot be written, after megabytes of the new file went out
// already: the old file stays as it was, and nothing is left beside it.
TEST_F(PersistenceFixture, ANodeFailingLateLeavesTheOldFileAndNothingBeside) {
  ApiDocumentRef doc = document("late.kvdb");
  DbDatabase* db = open(doc);
  addObj(*db, L"old", L"");
  ASSERT_TRUE(write(*db));
  const std::string before = fileBytes("late.kvdb");
  // About 57 characters each, so more than 2 MB precede the failing node, which is added last.
  for (int i = 0; i < 40000; ++i) addObj(*db, L"a name of some length", L"and a description of some length too");
  auto* stamped = new StampedObj;
  ASSERT_TRUE(db->addChild(stamped));
  KvExNodeBehaviorMgr::the().setNodeBehavior(kBehaviorPersistent, *stamped);
  StampedObj::Writer::fails = true;
  // Not an ASSERT, since returning here would leave the static switch on for later tests.
  EXPECT_FALSE(write(*db));
  StampedObj::Writer::fails = false;
  ASSERT_FALSE(apiErr.reports().empty());
  EXPECT_EQ(apiErr.reports().back().code, "DB_NODE_NOT_WRITTEN");
  EXPECT_EQ(fileBytes("late.kvdb"), before);
  EXPECT_TRUE(platformStaleTempFiles(path("late.kvdb")).empty());
  // The directory is searched as well because platformStaleTempFiles does not list the new file of
  // a writer that is still running, and this process is.
  std::vector<std::string> names;
  ASSERT_TRUE(Platform::systemDefault().listDirectory(path(""), names));
  for (const std::string& name : names) EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
}

// Runs each TEST_P above once per table row. The row's name becomes part of the test name, so it
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, DbWriteBytesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
