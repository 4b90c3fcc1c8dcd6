/*
 * Takes model objects through their stored form at three levels: the reader and writer actions an
 * object hands out, the commands for its name and description, and whole databases passed through
 * DbWrite and DbReader. Sources are usually made in `db` and read back into `other`, so a value
 * found there came through the bytes. Some files are put together by hand with IdxOFile, to get
 * damaged or older input. Aspect actions and observers are registered with shared managers to see
 * what a read sets off, and are taken out again because they are locals of the test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbReader.h>
#include <kestrelmodel/host/DbActions/DbWrite.h>
#include <kestrelmodel/host/Idx/IdxIFile.h>
#include <kestrelmodel/host/Idx/IdxOFile.h>
#include <kestrelmodel/host/Idx/IdxSpecificObject.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Model/KvObjDescriptionCommand.h>
#include <kestrelmodel/Model/KvObjDisplayNameCommand.h>
#include <kestrelmodel/Model/KvObjReader.h>
#include <kestrelmodel/Model/KvObjWriter.h>

namespace {

// Counts live commands, to see that a command replaced in the vector ends.
struct CountedCommand : IdxIOCommand {
  // Shared by all instances and not reset between tests, so comparing it with a number relies on
  // earlier instances having been destroyed.
  static inline int alive = 0;
  CountedCommand() { ++alive; }
  ~CountedCommand() override { --alive; }
  bool appliesTo(IdxObject&, IdxContext*) override { return true; }
  bool readFrom(IdxObject&, IdxContext*, IdxIFile&) override { return true; }
  bool writeTo(IdxObject&, IdxContext*, IdxOFile&) override { return true; }
};

// Records which reader action read which object.
class ReadRecorder : public KvExAspectAction {
 public:
  bool act() override {
    // The object is noted at the time of the run, since the same reader points at another object
    // later.
    seen.emplace_back(currentAction(), &currentAction()->object());
    return true;
  }
  // Kept in the order of the runs. The action pointers are only compared, to tell whether one
  // reader was reused.
  std::vector<std::pair<KvExAction*, DbObj*>> seen;
};

// Turns pairs of lowercase hex digits into bytes and skips every other character, even between the
// two digits of a pair; uppercase A to F is skipped too. `hi` holds a pending first digit, or -1
// for none: "4 8" gives 4 * 16 + 8 = 72, one byte 0x48. An unpaired last digit is dropped.
std::string fromHex(const std::string& hex) {
  std::string out;
  int hi = -1;
  for (char c : hex) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) continue;
    if (hi < 0) hi = v;
    else { out.push_back(static_cast<char>(hi * 16 + v)); hi = -1; }
  }
  return out;
}

// The bytes of the worked example in docs/object-file-format.md.
std::string documentedExample() {
  std::ifstream in(std::string(KV_DOCS_DIR) + "/object-file-format.md");
  std::stringstream ss;
  // If the file can't be opened, `doc` stays empty, the searches find nothing and the result is
  // empty, which the caller's size check reports.
  ss << in.rdbuf();
  std::string doc = ss.str();
  size_t section = doc.find("## Worked example");
  size_t begin = doc.find("```hex\n", section);
  // 7 is the length of the opening fence with its line break; without the skip the search would
  // find the opening fence again. The npos checks can wait until after this line, as a search from
  // a wrong position does no harm.
  size_t end = doc.find("```", begin + 7);
  if (section == std::string::npos || begin == std::string::npos || end == std::string::npos) return {};
  return fromHex(doc.substr(begin + 7, end - begin - 7));
}

// Each test gets a fixture of its own with two empty databases, so the keys a test expects depend
// only on what it added itself.
class KvObjPersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvInit();
    apiErr.setSilent(true);
    apiErr.clear();
  }
  KvObj* add(DbDomain& in, const RWClassicWString& name = {}, const RWClassicWString& description = {}) {
    auto* o = static_cast<KvObj*>(DbNodeFactory::the().create(KvObj::kType));
    EXPECT_TRUE(in.addChild(o));
    // Set after addChild, because only an object inside a database gets its name entered in the
    // index.
    o->setDisplayName(name);
    o->setDescription(description);
    return o;
  }
  std::string written(DbDatabase& db, uint64_t generation = 0) {
    DbWrite w(db, db.documentRef(), db);
    std::string bytes;
    EXPECT_TRUE(w.writeToBytes(bytes, generation));
    return bytes;
  }
  // The bytes of a file whose one record is the name record of `from`.
  static std::string nameRecordFile(KvObj& from) {
    // Runs the command directly, with no DbWrite and a null context, so a failure here is the
    // command's own.
    KvObjDisplayNameCommand command;
    IdxOFile out;
    out.beginRecord(0);
    EXPECT_TRUE(command.writeTo(from, nullptr, out));
    out.endRecord();
    return out.finish(1, 1, 1);
  }
  // Opens `bytes` at its first record.
  static bool atFirstRecord(IdxIFile& in, const std::string& bytes) {
    uint32_t tag;
    // The order matters: a record is asked for only once the file has opened. The tag is not
    // looked at.
    return in.open(bytes) && in.nextRecord(tag);
  }
  // Declared before the databases, since members are initialised in this order and both are made
  // by `mgr`.
  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();
  DbDatabase* other = mgr.createDatabase();
};

TEST_F(KvObjPersistenceTest, OneSharedReaderReturnedUnowned) {
  KvObj* a = add(*db);
  KvObj* b = add(*db);
  DbReader reading(*db, db->documentRef(), *db);
  RTAutoPtr<DbAction> ra = a->createReader(reading);
  RTAutoPtr<DbAction> rb = b->createReader(reading);
  // Checked first, because two null pointers would also pass as the same reader.
  ASSERT_NE(ra.get(), nullptr);
  EXPECT_EQ(ra.get(), rb.get());
  EXPECT_FALSE(ra.owns());
  EXPECT_FALSE(rb.owns());
  auto* reader = dynamic_cast<KvObjReader*>(rb.get());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(&reader->object(), b) << "re-pointed at the object of the latest call";
  EXPECT_EQ(&reader->reader(), &reading);
  // Compares addresses: the reader has to use the map's own list, or actions added to that list
  // would not be run.
  EXPECT_EQ(&reader->aspectActionTypeList(), &KvExAspectActionsMap::the().kvObjReadList);

  DbWrite writing(*db, db->documentRef(), *db);
  EXPECT_FALSE(a->createReader(writing)) << "only a DbReader reads";
}

TEST_F(KvObjPersistenceTest, EachWriterIsNewAndOwned) {
  KvObj* a = add(*db);
  DbWrite writing(*db, db->documentRef(), *db);
  RTAutoPtr<DbAction> w1 = a->createWriter(writing);
  RTAutoPtr<DbAction> w2 = a->createWriter(writing);
  ASSERT_NE(w1.get(), nullptr);
  // Unlike readers, writers are not shared: two for the same object can be alive together, and
  // each RTAutoPtr deletes its own.
  EXPECT_NE(w1.get(), w2.get());
  EXPECT_TRUE(w1.owns());
  EXPECT_TRUE(w2.owns());
  auto* writer = dynamic_cast<KvObjWriter*>(w1.get());
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(&writer->object(), a);
  EXPECT_EQ(&writer->aspectActionTypeList(), &KvExAspectActionsMap::the().kvObjWriteList);
  DbReader reading(*db, db->documentRef(), *db);
  EXPECT_FALSE(a->createWriter(reading));
}

TEST_F(KvObjPersistenceTest, DerivedCommandsReplaceWhatTheVectorHeld) {
  KvObj* a = add(*db);
  // Starts with one foreign command, so the call has to both replace an element and grow the
  // vector from 1 to 2.
  IdxCommandVector commands(1);
  commands[0] = RTAutoPtr<IdxIOCommand>(new CountedCommand);
  ASSERT_EQ(CountedCommand::alive, 1);
  a->getDerivedCommands(commands);
  EXPECT_EQ(CountedCommand::alive, 0) << "the command element 0 owned was destroyed";
  ASSERT_EQ(commands.length(), 2u);
  // The places are checked along with the types: the name command is at 0, the description command
  // at 1.
  EXPECT_NE(dynamic_cast<KvObjDisplayNameCommand*>(commands[0].get()), nullptr);
  EXPECT_TRUE(commands[0].owns());
  EXPECT_NE(dynamic_cast<KvObjDescriptionCommand*>(commands[1].get()), nullptr);
  EXPECT_TRUE(commands[1].owns());
}

// A name written by one object's command and read by another's: the name
// travels as it is, and the reader's object enters the index under it.
TEST_F(KvObjPersistenceTest, DisplayNameRecordCarriesTheNameAsItIs) {
  // Covers the empty name, characters outside ASCII and beyond 16 bits, a lone surrogate, outer
  // blanks and a length of 1000, too large for one byte. The z after \xD800 also ends the escape,
  // which would take in any hex digit that followed.
  const RWClassicWString names[] = {
      L"plain", L"", L"Gr\u00f6\u00dfe", L"\u65e5\u672c\u8a9e", RWClassicWString(std::wstring(L"a\U0001F600\xD800z")),
      L"  spaced \t", RWClassicWString(std::wstring(1000, L'\u00e9')),
  };
  // The name is set through KvObjReadSetDisplayName: its aspect actions run.
  struct Counter : KvExAspectAction {
    int runs = 0;
    bool act() override { return ++runs > 0; }
  } readSets;
  KvExAspectActionsMap::the().kvObjReadSetDisplayNameList.add(&readSets);
  for (const auto& name : names) {
    SCOPED_TRACE(name.toUtf8().str());
    KvObj* from = add(*db, name);
    // Starts under another name, so that the old index entry can be seen to go, even when the name
    // read is empty.
    KvObj* to = add(*other, L"before");
    const std::string bytes = nameRecordFile(*from);
    EXPECT_EQ(from->displayName(), name) << "writing leaves the object alone";
    KvObjDisplayNameCommand command;
    IdxIFile in;
    ASSERT_TRUE(atFirstRecord(in, bytes));
    EXPECT_TRUE(command.readFrom(*to, nullptr, in));
    // The command has to use up its record exactly; bytes left over would mean it stopped early.
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(to->displayName(), name);
    EXPECT_TRUE(other->displayNameMap().contains(name, to));
    EXPECT_FALSE(other->displayNameMap().contains(L"before", to));
  }
  KvExAspectActionsMap::the().kvObjReadSetDisplayNameList.remove(&readSets);
  // One run per name read, 7 in all. The names given by add() go straight to setDisplayName and
  // are not counted.
  EXPECT_EQ(readSets.runs, static_cast<int>(std::size(names)));
}

// A damaged name record still sets the name (to what could be read: here
// nothing), then reports the failure.
TEST_F(KvObjPersistenceTest, DamagedNameRecordSetsTheEmptyNameAndFails) {
  KvObj* to = add(*other, L"before");
  IdxOFile out;
  out.beginRecord(0);
  const char frame[] = {0x03, 0x05, 'a', 'b'};  // 5 units announced, 2 there
  // The value is put in raw, while the record and file around it are complete. The file therefore
  // opens normally and the failure comes from the command.
  out.putBytes(frame, sizeof frame);
  out.endRecord();
  std::string bytes = out.finish(1, 1, 1);
  IdxIFile in;
  ASSERT_TRUE(atFirstRecord(in, bytes));
  KvObjDisplayNameCommand command;
  EXPECT_FALSE(command.readFrom(*to, nullptr, in));
  // A failed read does not restore the old name: "before" is gone from the object, and the index
  // has it under the empty name.
  EXPECT_TRUE(to->displayName().isNull());
  EXPECT_TRUE(other->displayNameMap().contains(L"", to));
}

TEST_F(KvObjPersistenceTest, CommandsRefuseObjectsThatAreNoModelObjects) {
  // A DbObj that is no KvObj: both commands must find this out at run time and answer false in
  // either direction.
  DbObj plain;
  IdxOFile out;
  IdxIFile in;
  ASSERT_TRUE(in.open(out.finish(1, 1, 0)));
  KvObjDisplayNameCommand name;
  KvObjDescriptionCommand description;
  EXPECT_FALSE(name.writeTo(plain, nullptr, out));
  EXPECT_FALSE(name.readFrom(plain, nullptr, in));
  EXPECT_FALSE(description.writeTo(plain, nullptr, out));
  EXPECT_FALSE(description.readFrom(plain, nullptr, in));
}

// The worked example of the format's documentation is what the writer makes,
// and reads back as what it says.
TEST_F(KvObjPersistenceTest, WorkedExampleOfTheDocumentation) {
  std::string example = documentedExample();
  ASSERT_EQ(example.size(), 73u) << "the example in the documentation was not found";
  add(*db, L"H\u00e9", L"d");
  EXPECT_EQ(written(*db, 1), example);

  DbReader r(*other, other->documentRef(), *other);
  // Reads the documented bytes, not the writer's output, so matching mistakes in writer and reader
  // can't cancel out.
  ASSERT_TRUE(r.readFromBytes(example, "example"));
  auto* o = dynamic_cast<KvObj*>(other->domainKeyToNode(ApiKey({1})));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->displayName(), RWClassicWString(L"H\u00e9"));
  EXPECT_EQ(o->description(), RWClassicWString(L"d"));
  EXPECT_TRUE(other->displayNameMap().contains(L"H\u00e9", o));
}

// Version 1.0 files have no description record: their model objects read
// with an empty description, and the reader says it met 1.0.
TEST_F(KvObjPersistenceTest, FilesOfVersion10HaveNoDescription) {
  IdxOFile out;
  const char node[] = {0x01, 0x04, 0x07, 0x00, 0x02, 0x00, 0x00, 0x00};
  out.putBytes(node, sizeof node);
  out.beginRecord(0);
  RWClassicWString name(L"old");
  // Writes the bare name, with no source object or command involved. No second record follows,
  // which is what leaves the description out.
  out << IdxSpecificObject<RWClassicWString>(name);
  out.endRecord();
  out.endRecords();
  std::string bytes = out.finish(1, 0, 1);

  DbReader r(*other, other->documentRef(), *other);
  // The message is evaluated only when the read fails, so back() is not called on the empty
  // reports of a good read.
  ASSERT_TRUE(r.readFromBytes(bytes, "old file")) << apiErr.reports().back().detail;
  auto* o = dynamic_cast<KvObj*>(other->domainKeyToNode(ApiKey({7})));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->displayName(), RWClassicWString(L"old"));
  EXPECT_TRUE(o->description().isNull());
  EXPECT_EQ(r.oldestDatabaseVersion(), DbDatabaseVersion(1, 0));
}

// One KvObjReader reads every model object of a file, re-pointed each time;
// nodes of other types are read by the stock reader.
TEST_F(KvObjPersistenceTest, OneReaderForAWholeRead) {
  std::vector<KvObj*> sources;
  for (int i = 0; i < 5; ++i) sources.push_back(add(*db, RWClassicWString(std::to_wstring(i))));
  // The sixth child of the database, after five model objects, so its key is 6 and the object
  // inside it has {6, 1}.
  auto* domain = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
  db->addChild(domain);
  add(*domain, L"inner");
  std::string bytes = written(*db);

  ReadRecorder recorder;
  KvExAspectActionsMap::the().kvObjReadList.add(&recorder);
  DbReader r(*other, other->documentRef(), *other);
  // The result is kept and checked only after the recorder is removed: a failing ASSERT leaves the
  // test at once, and the list would keep the address of a dead local.
  bool ok = r.readFromBytes(bytes, "f");
  KvExAspectActionsMap::the().kvObjReadList.remove(&recorder);
  ASSERT_TRUE(ok);
  ASSERT_EQ(recorder.seen.size(), 6u) << "the model objects only";
  for (size_t i = 0; i < recorder.seen.size(); ++i) {
    EXPECT_EQ(recorder.seen[i].first, recorder.seen[0].first) << "the same reader each time";
    // Keys count from 1: i = 0 gives {1}, i = 4 gives {5}, and i = 5 is the inner object. This
    // also fixes the order of reading.
    const ApiKey key = i < 5 ? ApiKey({static_cast<uint32_t>(i + 1)}) : ApiKey({6, 1});
    EXPECT_EQ(recorder.seen[i].second, other->domainKeyToNode(key)) << i;
  }
}

}  // namespace

namespace {

// The name read is set through a real KvObjReadSetDisplayName whenever
// anyone hears one: an aspect action of its list sees the name before, an
// observer registered for all nodes is told of each; with no one, the name
// is set all the same.
TEST_F(KvObjPersistenceTest, TheNameReadReachesWhoeverListens) {
  struct Before : KvExAspectAction {
    std::vector<std::wstring> seen;
    bool act() override {
      auto* before = dynamic_cast<ApiDisplayName*>(aspectData(0));
      // A missing or different aspect data is noted as "?", so it shows up as a wrong value
      // instead of a crash.
      seen.push_back(before ? before->name().toWString() : L"?");
      return true;
    }
  };
  struct Told : ApiBaseObserverAct {
    int modified = 0;
    bool objModified(const ApiId&, ApiObjObserverData*) override { return ++modified > 0; }
  };
  enum class Listener { none, aspect, observer };
  // One listener at a time, to show that either kind is enough by itself.
  for (Listener who : {Listener::none, Listener::aspect, Listener::observer}) {
    SCOPED_TRACE(static_cast<int>(who));
    KvObj* from = add(*db, L"named");
    KvObj* to = add(*other, L"");
    KvObjDisplayNameCommand command;
    const std::string bytes = nameRecordFile(*from);
    IdxIFile in;
    ASSERT_TRUE(atFirstRecord(in, bytes));
    Before aspect;
    Told observer;
    if (who == Listener::aspect) KvExAspectActionsMap::the().kvObjReadSetDisplayNameList.add(&aspect);
    if (who == Listener::observer) KvExObserverMgr::the().addObserverForAll(&observer);
    EXPECT_TRUE(command.readFrom(*to, nullptr, in));
    // Both are removed whichever was added, so this relies on removing an unregistered listener
    // doing nothing.
    KvExAspectActionsMap::the().kvObjReadSetDisplayNameList.remove(&aspect);
    KvExObserverMgr::the().removeObserver(&observer);
    EXPECT_EQ(to->displayName(), RWClassicWString(L"named"));
    EXPECT_TRUE(other->displayNameMap().contains(L"named", to));
    EXPECT_EQ(aspect.seen, who == Listener::aspect ? std::vector<std::wstring>{L""} : std::vector<std::wstring>{});
    EXPECT_EQ(observer.modified, who == Listener::observer ? 1 : 0);
  }
}

}  // namespace
