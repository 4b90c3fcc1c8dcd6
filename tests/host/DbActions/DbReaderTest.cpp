/*
 * Writes node trees to bytes with DbWrite and reads them back through DbReader and DbReadAndCopy,
 * then compares what arrives with what was there. The fixture holds a source and a destination
 * database under one manager. Tests fill the source or put a body together byte by byte, read it
 * into the destination and look at a text dump, the next free component and the reports in the
 * global apiErr. Because apiErr collects reports across reads, a test clears it before a read
 * whose reports it counts. A refused read must leave its target as it was, so many tests take a
 * dump before and compare it after.
 */
#include <kestrelmodel/host/DbActions/DbReader.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/ScratchFolder.h"
#include <kestrelmodel/host/DbActions/DbActionsInit.h>
#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Attributes/AttrMgr.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbDatabasePostReadersExecuter.h>
#include <kestrelmodel/host/DbActions/DbInstanceMgr.h>
#include <kestrelmodel/host/DbActions/DbReadAndCopy.h>
#include <kestrelmodel/host/DbActions/DbWrite.h>
#include <kestrelmodel/host/Idx/IdxIFile.h>
#include <kestrelmodel/host/Idx/IdxOFile.h>
#include <kestrelmodel/host/Idx/IdxSpecificObject.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>

namespace {

// A node type of this test with a record of its own (tag 2): a note. A note
// reading "refuse" makes its command refuse the record.
class NoteCommand : public IdxIOCommand {
 public:
  bool appliesTo(IdxObject&, IdxContext*) override { return true; }
  bool readFrom(IdxObject& object, IdxContext*, IdxIFile& file) override;
  bool writeTo(IdxObject& object, IdxContext*, IdxOFile& file) override;
};

// The slot a command takes in the vector is the tag of its record, so slot 2 makes the note record
// 2. In the file a record's tag is stored one higher, since 0 ends the list of records: the note's
// record starts with byte 3.
class NoteObj : public DbObj {
 public:
  static constexpr Type kType = 90;
  Type type() const override { return kType; }
  void getDerivedCommands(IdxCommandVector& commands) override {
    // The base fills in its own commands first. The vector is then sized to three, so that index 2
    // exists before it is assigned.
    DbObj::getDerivedCommands(commands);
    commands.reshape(3);
    commands[2] = RTAutoPtr<IdxIOCommand>(new NoteCommand);
  }
  RWClassicWString note;
};

// Returns false for two reasons that the reader can't tell apart: the stream failed, or the text
// is the refused word. The note is already stored in the object by then, so a refusal does not
// undo the assignment. The reference cast throws std::bad_cast for an object of another type, so
// this command belongs in a NoteObj's vector alone.
bool NoteCommand::readFrom(IdxObject& object, IdxContext*, IdxIFile& file) {
  auto& n = dynamic_cast<NoteObj&>(object);
  IdxSpecificObject<RWClassicWString> r(n.note);
  file >> r;
  return file.good() && n.note != RWClassicWString(L"refuse");
}

bool NoteCommand::writeTo(IdxObject& object, IdxContext*, IdxOFile& file) {
  file << IdxSpecificObject<RWClassicWString>(dynamic_cast<NoteObj&>(object).note);
  return file.good();
}

// Records which reader action read which object.
class ReadRecorder : public KvExAspectAction {
 public:
  // Keeps the addresses of the action and the object instead of copies, so a test can ask whether
  // two nodes were served by the very same action. The pointers are good only while those nodes
  // and actions live.
  bool act() override {
    seen.emplace_back(currentAction(), &currentAction()->object());
    return true;
  }
  std::vector<std::pair<KvExAction*, DbObj*>> seen;
};

// One line per node below `d`, depth first: indentation, component, type,
// behaviour, object type, id, note.
void dumpInto(const DbDomain& d, int depth, std::string& out) {
  // Walks children in the domain's own order and recurses once per nested domain, so the stack
  // grows with the depth of the tree. Attributes and application objects are not printed, so two
  // equal dumps say nothing about them and tests that care must look them up separately.
  for (const DbNode* n : d.children()) {
    out += std::string(depth * 2, ' ') + std::to_string(n->protoKey().value) + " t" + std::to_string(n->type()) +
           " b" + std::to_string(n->getBehavior()->tag());
    if (const DbObj* o = n->asDbObj()) out += " o" + std::to_string(o->objType()) + " " + o->globalUniqueId().toString();
    // Only a note gets the quoted text at the end of its line, written as UTF-8, which is why the
    // expected dump spells its characters as bytes.
    if (auto* note = dynamic_cast<const NoteObj*>(n)) out += " \"" + note->note.toUtf8().str() + "\"";
    out += "\n";
    if (n->isDomain()) dumpInto(static_cast<const DbDomain&>(*n), depth + 1, out);
  }
}
std::string dump(const DbDomain& d) {
  std::string s;
  dumpInto(d, 0, s);
  return s;
}

// Each test gets a fresh manager with two empty databases, while the node factory, the behaviours
// and apiErr are shared by the whole process. SetUp therefore registers the note type and empties
// the reports each time, and TearDown empties them again for whichever test runs next.
class DbReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbActionsInit();
    RTObjAllocator<DbNode, NoteObj> notes;
    DbNodeFactory::the().addAllocator(NoteObj::kType, &notes);
    apiErr.setSilent(true);
    apiErr.clear();
  }
  void TearDown() override { apiErr.clear(); }

  // Component 0 asks the domain for its next free component, which is one past the highest it has
  // held here: after a child 9, the next is 10. T must fit the type passed, because the
  // static_cast does not check it. The domain takes the node, so the returned pointer is only for
  // looking at it and changing it.
  template <class T = DbObj>
  T* add(DbDomain& in, DbNode::Type type, ApiProtoKey component = 0) {
    DbNode* n = DbNodeFactory::the().create(type);
    EXPECT_TRUE(in.addChild(n, component));
    return static_cast<T*>(n);
  }
  // A source database with a bit of everything.
  void fillSource() {
    DbDomain* d = add<DbDomain>(*src, DbNode::kDomainType, 3);
    DbObj* o = add(*d, DbNode::kObjType);
    o->setObjType(-5);
    ApiGlobalUniqueId id;
    // The bytes become 00, 11, 22 up to ff (15 * 17 = 255), so a swapped or lost byte shows up in
    // the dump.
    for (int i = 0; i < 16; ++i) id.bytes[i] = static_cast<uint8_t>(i * 17);
    o->setGlobalUniqueId(id);
    DbDomain* inner = add<DbDomain>(*d, DbNode::kDomainType, 9);
    // The note has one character from outside ASCII and one from outside the 16-bit range, so both
    // must survive the way through the file.
    add<NoteObj>(*inner, NoteObj::kType)->note = L"caf\u00e9 \U0001F600";
    KvExNodeBehaviorMgr::the().setNodeBehavior(kBehaviorNewInTransaction, *add(*inner, DbNode::kObjType));
    // This domain gets component 10 in its parent and is absent from the expected dump, together
    // with the object below it.
    DbDomain* gone = add<DbDomain>(*d, DbNode::kDomainType);
    KvExNodeBehaviorMgr::the().setNodeBehavior(kBehaviorTransient, *gone);
    add(*gone, DbNode::kObjType);  // below a transient node: left out too
    // A component this large needs more than one byte in the file and leaves a wide gap after 3,
    // so the read must keep the key instead of counting nodes.
    add<DbInstanceMgr>(*src, DbNode::kInstanceMgrType, 70000);
  }
  // Writes the source database from its top, so its direct children are at depth 1 in the file. A
  // failed write is recorded as a test failure but the function still returns, with whatever the
  // string then holds.
  std::string written() {
    DbWrite w(*src, src->documentRef(), *src);
    std::string bytes;
    EXPECT_TRUE(w.writeToBytes(bytes));
    return bytes;
  }
  // The pointer leads into apiErr's own list, so it must not be kept over a clear or a further
  // report.
  const ApiErrReport* lastReport() const { return apiErr.reports().empty() ? nullptr : &apiErr.reports().back(); }

  // The manager is declared ahead of the two pointers because members are initialised in the order
  // of their declaration and both databases are made by it. It also owns them, so there is nothing
  // to delete here.
  DbDatabaseMgr mgr;
  DbDatabase* src = mgr.createDatabase();
  DbDatabase* dst = mgr.createDatabase();
};

// Six nodes out of the eight that fillSource adds: the transient domain and its child are missing.
// The node made as new in a transaction is there as component 2 with behaviour 0, since the file
// stores it as persistent.
const char* kSourceDump =
    "3 t2 b0 o1 00000000000000000000000000000000\n"
    "  1 t3 b0 o-5 00112233445566778899aabbccddeeff\n"
    "  9 t2 b0 o1 00000000000000000000000000000000\n"
    "    1 t90 b0 o1 00000000000000000000000000000000 \"caf\xc3\xa9 \xf0\x9f\x98\x80\"\n"
    "    2 t3 b0 o1 00000000000000000000000000000000\n"
    "70000 t5 b0 o1 00000000000000000000000000000000\n";

TEST_F(DbReaderTest, WrittenNodesReadBackWithTheirKeysAndData) {
  fillSource();
  std::string bytes = written();
  DbReader r(*dst, dst->documentRef(), *dst);
  ASSERT_TRUE(r.readFromBytes(bytes, "test")) << (lastReport() ? lastReport()->detail : "");
  EXPECT_EQ(dump(*dst), kSourceDump);
  EXPECT_EQ(r.oldestDatabaseVersion(), DbDatabaseVersion::current());
  // Keys are paths again, and the domain's next component follows the file's.
  EXPECT_EQ(dst->domainKeyToNode(ApiKey({3, 9, 1}))->type(), NoteObj::kType);
  // The highest top component in the file is 70000, so the next one handed out must be 70001,
  // although the domain has just two children.
  EXPECT_EQ(dst->nextFreeComponent().value, 70001u);
  EXPECT_TRUE(apiErr.reports().empty());
}

// The smallest file with a node: one plain object, worked out by hand from
// docs/object-file-format.md.
TEST_F(DbReaderTest, KnownBytesOfOnePlainObject) {
  add(*src, DbNode::kObjType);
  std::string bytes = written();
  IdxIFile f;
  ASSERT_TRUE(f.open(bytes));
  // Once the file is open, remaining() gives the length of the body alone, without the header,
  // block lengths, checksums and trailer. The comparison below can therefore be about node bytes
  // only, and its explicit length is needed because the expected text contains zero bytes.
  std::string body(f.remaining(), '\0');
  ASSERT_TRUE(f.getBytes(body.data(), body.size()));
  // depth 1, type 3, component 1, behaviour 0, object type 1 (zigzag 2),
  // no flags, no attributes, no application objects, no records.
  EXPECT_EQ(body, std::string("\x01\x03\x01\x00\x02\x00\x00\x00\x00", 9));
  EXPECT_EQ(f.entryCount(), 1u);
}

// One attribute and one application object, worked out by hand.
TEST_F(DbReaderTest, KnownBytesOfAttributesAndApplicationObjects) {
  DbObj* o = add(*src, DbNode::kObjType);
  o->levelAttrMgr(*src)->set("c", 3, L"v");
  o->setAppObj(DbAppObj("n", "d"));
  std::string bytes = written();
  IdxIFile f;
  ASSERT_TRUE(f.open(std::string_view(bytes)));
  std::string body(f.remaining(), '\0');
  ASSERT_TRUE(f.getBytes(body.data(), body.size()));
  // Node fields; 1 attribute: level 0, name "c", type 3 (zigzag 6), value
  // framed "v"; 1 application object: name "n", data "d"; no records.
  EXPECT_EQ(body, std::string("\x01\x03\x01\x00\x02\x00"
                              "\x01\x00\x01" "c" "\x06\x02\x01" "v"
                              "\x01\x01" "n" "\x01" "d"
                              "\x00", 20));
}

// Attributes keep their level counted from the node's owning domain; the
// domain written is the top level, which becomes the domain read into.
TEST_F(DbReaderTest, AttributesAndApplicationObjectsTravelWithTheirNodes) {
  DbDomain* d = add<DbDomain>(*src, DbNode::kDomainType, 1);
  d->levelAttrMgr(*src)->set("kind", 7, L"asm");
  DbObj* o = add(*d, DbNode::kObjType, 1);
  o->levelAttrMgr(*d)->set("colour", 3, L"rot");
  // For this object its own domain is level 0 and the database is level 1. The attribute at level
  // 1 is the one whose fate depends on which domain is written and which is read into.
  o->levelAttrMgr(*src)->set("part", -2, L"P-\u00e9");
  // The data starts with a zero byte and is built with an explicit length, so a reader or writer
  // that stopped at the first zero would lose it.
  o->setAppObj(DbAppObj("mod.a", std::string("\0\x01bytes", 7)));
  o->setAppObj(DbAppObj("empty", ""));
  // Gives "none" for a missing node, a missing level and a missing name alike, and otherwise the
  // type followed by the text. Tests can so compare a single string without null checks of their
  // own.
  auto attribute = [](const DbNode* n, const DbDomain& level, const char* name) -> std::string {
    const AttrMgr* m = n ? n->getLevelAttrMgr(level) : nullptr;
    const AttrObj* a = m ? m->get(name) : nullptr;
    return a ? std::to_string(a->type()) + " " + a->value().toUtf8().str() : "none";
  };

  std::string bytes = written();
  DbReader asDatabase(*dst, dst->documentRef(), *dst);
  ASSERT_TRUE(asDatabase.readFromBytes(bytes, "f")) << lastReport()->detail;
  DbNode* d2 = dst->domainKeyToNode(ApiKey({1}));
  DbNode* o2 = dst->domainKeyToNode(ApiKey({1, 1}));
  ASSERT_NE(o2, nullptr);
  EXPECT_EQ(attribute(d2, *dst, "kind"), "7 asm");
  EXPECT_EQ(attribute(o2, static_cast<DbDomain&>(*d2), "colour"), "3 rot");
  EXPECT_EQ(attribute(o2, *dst, "part"), "-2 P-\xc3\xa9");
  EXPECT_EQ(o2->asDbObj()->appObjs(), o->appObjs());

  // Copied into a domain, the top level is that domain.
  DbDatabase* other = mgr.createDatabase();
  DbDomain* target = add<DbDomain>(*other, DbNode::kDomainType);
  auto hash = [](const ApiProtoKey& k) { return static_cast<unsigned>(k.value); };
  DbReadAndCopy::KeyMap map(hash);
  DbReadAndCopy copy(*other, other->documentRef(), *target, map);
  ASSERT_TRUE(copy.readFromBytes(bytes, "f"));
  ApiKey k;
  // The file's top component 1 now stands for the copied domain's full new key. Pushing 1 on a
  // copy of that key leads to the object inside it, whose component is kept.
  ASSERT_TRUE(map.findValue(1, k));
  DbNode* o3 = other->domainKeyToNode(ApiKey(k).push(1));
  EXPECT_EQ(attribute(o3, *target, "part"), "-2 P-\xc3\xa9");
  // The database is above the domain copied into. An attribute appearing there would mean the
  // level was counted from the root of the database instead of from the target.
  EXPECT_EQ(attribute(o3, *other, "part"), "none");

  // A domain written alone keeps the levels up to itself only.
  DbWrite part(*src, src->documentRef(), *d);
  std::string partBytes;
  ASSERT_TRUE(part.writeToBytes(partBytes));
  DbDatabase* third = mgr.createDatabase();
  DbReader r(*third, third->documentRef(), *third);
  ASSERT_TRUE(r.readFromBytes(partBytes, "part"));
  DbNode* o4 = third->domainKeyToNode(ApiKey({1}));
  // With the domain itself as the top, its object lands directly in the database read into. The
  // colour was at level 0 and survives, while the part was set at the level above the domain
  // written and is left out.
  EXPECT_EQ(attribute(o4, *third, "colour"), "3 rot");
  EXPECT_EQ(attribute(o4, *third, "part"), "none");
}

TEST_F(DbReaderTest, OneStockReaderServesEveryNodeWithoutItsOwn) {
  fillSource();
  std::string bytes = written();
  ReadRecorder recorder;
  KvExAspectActionsMap::the().dbReadList.add(&recorder);
  DbReader r(*dst, dst->documentRef(), *dst);
  bool ok = r.readFromBytes(bytes, "test");
  // The recorder is a local registered in a process-wide list. It must be taken out before the
  // first ASSERT, which leaves the function on failure and would otherwise keep a dangling pointer
  // in the list.
  KvExAspectActionsMap::the().dbReadList.remove(&recorder);
  ASSERT_TRUE(ok);
  ASSERT_EQ(recorder.seen.size(), 6u);
  for (auto& [action, object] : recorder.seen) EXPECT_EQ(action, recorder.seen[0].first);
  // The nodes are read parent first: 3, then 3.1, 3.9, 3.9.1, 3.9.2 and 70000. Index 3 is
  // therefore the note.
  EXPECT_EQ(recorder.seen[3].second, dst->domainKeyToNode(ApiKey({3, 9, 1})));
}

// Bodies behind valid checksums that a writer would never make. Each is
// refused whole: a report saying what and where, the domain untouched.
struct BodyCase {
  // The node count goes into the trailer and may differ from what the body holds, as two of the
  // cases need. The expected text is only a part of the report's detail.
  const char* name;
  std::vector<uint8_t> body;
  uint64_t nodes;
  const char* says;
};

// A node's fields: depth, type, component, behaviour, object type (zigzag),
// flags, attributes, application objects; then its records and 0.
std::vector<uint8_t> node(uint8_t depth, uint8_t type, uint8_t component, std::vector<uint8_t> after = {0, 2, 0, 0, 0, 0}) {
  // Each field is one byte here, which holds as long as the values stay below 128, because larger
  // ones take more bytes as varints. The default tail is behaviour 0, object type 1 (zigzag 2), no
  // flags, attributes or application objects, and the 0 ending the records, so node(1, 3, 5) gives
  // the nine bytes 01 03 05 00 02 00 00 00 00. A case replaces the tail to put its damage there.
  std::vector<uint8_t> v{depth, type, component};
  v.insert(v.end(), after.begin(), after.end());
  return v;
}
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> v;
  for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

TEST_F(DbReaderTest, HostileBodiesAreRefusedWhole) {
  const std::vector<uint8_t> note = {0x03, 0x03, 0x02, 0x01, 'x', 0x00};  // record 2: "x"
  // The tails read field by field. In "attribute above the domain", after behaviour 0, type 2 and
  // flags 0 come one attribute, level 1, a name of 1 byte, 'a', type 0, a value of 1 byte holding
  // length 0, then no application objects and no records. A node at depth 1 has the domain read
  // into as its level 0, so level 1 is already too high.
  const BodyCase cases[] = {
      {"depth 0", node(0, 3, 1), 1, "depth 0"},
      {"depth jumps", cat({node(1, 2, 1), node(3, 3, 1)}), 2, "depth 3 where the deepest open domain is at depth 1"},
      {"child of no domain", cat({node(1, 3, 1), node(2, 3, 1)}), 2, "depth 2 where the deepest open domain is at depth 0"},
      {"unknown type", node(1, 77, 1), 1, "unknown node type 77"},
      {"database type", node(1, 1, 1), 1, "unknown node type 1"},
      {"component 0", node(1, 3, 0), 1, "key component 0 out of range"},
      {"components out of order", cat({node(1, 3, 5), node(1, 3, 4)}), 2, "key component 4 not above 5"},
      {"component twice", cat({node(1, 3, 5), node(1, 3, 5)}), 2, "key component 5 not above 5"},
      {"unknown behaviour", node(1, 3, 1, {9, 2, 0, 0, 0, 0}), 1, "unknown behaviour tag 9"},
      {"unknown flags", node(1, 3, 1, {0, 2, 2, 0, 0, 0}), 1, "unknown node flags 2"},
      {"attribute above the domain", node(1, 3, 1, {0, 2, 0, 1, 1, 1, 'a', 0, 1, 0, 0, 0}), 1,
       "attribute at level 1, above the domain read into (0)"},
      {"attribute twice", node(1, 3, 1, {0, 2, 0, 2, 0, 1, 'a', 0, 1, 0, 0, 1, 'a', 2, 1, 0, 0, 0}), 1,
       "attribute \"a\" at level 0 empty-named or there twice"},
      {"attribute without a name", node(1, 3, 1, {0, 2, 0, 1, 0, 0, 0, 1, 0, 0, 0}), 1, "empty-named or there twice"},
      {"attribute name past the end", node(1, 3, 1, {0, 2, 0, 1, 0, 40, 'a'}), 1, "attribute name of 40 bytes"},
      {"application object twice", node(1, 3, 1, {0, 2, 0, 0, 2, 1, 'x', 0, 1, 'x', 1, 'y', 0}), 1,
       "application object \"x\" there twice"},
      {"application object past the end", node(1, 3, 1, {0, 2, 0, 0, 1, 1, 'x', 9, 'y'}), 1,
       "application object part of 9 bytes runs past the end"},
      {"records out of order",
       node(1, 3, 1, {0, 2, 0, 0, 0, 0x03, 0x00, 0x02, 0x00, 0x00}), 1, "record 1 after record 2"},
      {"command refuses", cat({node(1, NoteObj::kType, 1, {0, 2, 0, 0, 0, 0x03, 0x08, 0x07, 0x06, 'r', 'e', 'f', 'u', 's', 'e', 0x00})}), 1,
       "record 2 refused by its command"},
      {"fewer nodes than counted", node(1, 3, 1), 2, "needs 1 bytes, 0 left"},
      {"more nodes than counted", cat({node(1, 3, 1), node(1, 3, 2)}), 1, "9 bytes after the last of the 1 nodes"},
      {"damage after a good subtree",
       cat({node(1, 2, 1), node(2, NoteObj::kType, 1, cat({{0, 2, 0, 0, 0}, note})), node(2, 3, 2, {0, 2, 0, 0, 0, 5, 9})}), 3,
       "record 4 of 9 bytes runs past the end of the body"},
  };
  // One child at component 4 gives the target something to lose and sets its next free component
  // to 5. Both must be the same after each refused body.
  add(*dst, DbNode::kObjType, 4);
  const std::string before = dump(*dst);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    apiErr.clear();
    IdxOFile out;
    out.putBytes(c.body.data(), c.body.size());
    // The checksums are made over the damaged body itself, so the container passes its checks and
    // the refusal has to come from reading the nodes.
    std::string bytes = out.finish(1, 1, c.nodes);
    DbReader r(*dst, dst->documentRef(), *dst);
    EXPECT_FALSE(r.readFromBytes(bytes, "hostile"));
    ASSERT_EQ(apiErr.reports().size(), 1u);
    const ApiErrReport& rep = apiErr.reports()[0];
    EXPECT_EQ(rep.code, "DB_FILE_DAMAGED");
    EXPECT_EQ(rep.function, "DbReader::execute");
    EXPECT_NE(rep.detail.find(c.says), std::string::npos) << rep.detail;
    EXPECT_NE(rep.detail.find("hostile: byte "), std::string::npos) << rep.detail;
    EXPECT_NE(rep.detail.find("(node "), std::string::npos) << rep.detail;
    EXPECT_EQ(dump(*dst), before);
    EXPECT_EQ(dst->nextFreeComponent().value, 5u);
    // The version is taken over only by a read that succeeds, and this reader has had none,
    // although the file's version 1.1 is readable.
    EXPECT_TRUE(r.oldestDatabaseVersion().isNull());
  }
}

TEST_F(DbReaderTest, ComponentTakenInTheDomainReadInto) {
  add(*src, DbNode::kObjType, 2);
  add(*dst, DbNode::kObjType, 2);
  const std::string before = dump(*dst);
  // The file is sound and would read into another domain. It is the target that already has
  // component 2, and the stock reader keeps the file's keys instead of choosing a free one.
  DbReader r(*dst, dst->documentRef(), *dst);
  EXPECT_FALSE(r.readFromBytes(written(), "file"));
  ASSERT_EQ(apiErr.reports().size(), 1u);
  EXPECT_NE(apiErr.reports()[0].detail.find("key component 2 is taken"), std::string::npos) << apiErr.reports()[0].detail;
  EXPECT_EQ(dump(*dst), before);
}

TEST_F(DbReaderTest, VersionsThisBuildDoesNotRead) {
  struct VersionCase {
    uint16_t major, minor;
    bool readable;
  };
  // The readable range is closed at both ends, from 1.0 to 1.2. A higher minor number is refused
  // as firmly as a higher major one: 1.3 fails although its major number matches.
  const VersionCase cases[] = {{1, 0, true},  {1, 1, true},  {1, 2, true}, {0, 9, false},
                               {1, 3, false}, {2, 0, false}, {0, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    apiErr.clear();
    IdxOFile out;
    // An empty body with a count of 0 is a valid file, so the version alone decides the result. A
    // new reader for each case keeps the oldest version seen from carrying over.
    std::string bytes = out.finish(c.major, c.minor, 0);
    DbReader r(*dst, dst->documentRef(), *dst);
    EXPECT_EQ(r.readFromBytes(bytes, "f"), c.readable);
    if (c.readable) {
      EXPECT_EQ(r.oldestDatabaseVersion(), DbDatabaseVersion(c.major, c.minor));
    } else {
      ASSERT_EQ(apiErr.reports().size(), 1u);
      EXPECT_EQ(apiErr.reports()[0].code, "DB_FILE_VERSION_UNSUPPORTED");
    }
  }
}

TEST_F(DbReaderTest, OldestVersionIsTheOldestOfTheSuccessfulReads) {
  IdxOFile out;
  std::string v11 = out.finish(1, 1, 0), v10 = out.finish(1, 0, 0);
  DbReader r(*dst, dst->documentRef(), *dst);
  ASSERT_TRUE(r.readFromBytes(v11, "a"));
  ASSERT_TRUE(r.readFromBytes(v10, "b"));
  // The versions come as 1.1, 1.0, 1.1, so neither the first nor the last read gives the right
  // answer: the reader has to keep the minimum. The failed read that follows must not reset it.
  ASSERT_TRUE(r.readFromBytes(v11, "c"));
  EXPECT_EQ(r.oldestDatabaseVersion(), DbDatabaseVersion(1, 0));
  EXPECT_FALSE(r.readFromBytes("junk", "d"));
  EXPECT_EQ(r.oldestDatabaseVersion(), DbDatabaseVersion(1, 0));
}

TEST_F(DbReaderTest, CopiesGetFreshKeysAndAKeyMap) {
  add(*src, DbNode::kObjType, 5);
  DbDomain* d = add<DbDomain>(*src, DbNode::kDomainType, 8);
  add(*d, DbNode::kObjType, 3);
  std::string bytes = written();

  DbDomain* target = add<DbDomain>(*dst, DbNode::kDomainType, 2);
  add(*target, DbNode::kObjType, 6);
  auto hash = [](const ApiProtoKey& k) { return static_cast<unsigned>(k.value); };
  // The map is shared by both rounds. The second copy overwrites the entries for 5 and 8 with the
  // newer keys, which is why it still has two entries at the end and leads to the latest copy.
  DbReadAndCopy::KeyMap map(hash);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    DbReadAndCopy copy(*dst, dst->documentRef(), *target, map);
    ASSERT_TRUE(copy.readFromBytes(bytes, "f"));
    ApiKey k5, k8;
    ASSERT_TRUE(map.findValue(5, k5));
    ASSERT_TRUE(map.findValue(8, k8));
    // The target's last child is 6, so the first copy gets 7 and 8 and the second gets 9 and 10.
    // The file's own components 5 and 8 serve only as keys of the map.
    uint32_t base = 7 + 2 * round;  // each copy takes the next free components
    EXPECT_EQ(k5, ApiKey({2, base}));
    EXPECT_EQ(k8, ApiKey({2, base + 1}));
    EXPECT_EQ(dst->domainKeyToNode(ApiKey({2, base + 1, 3}))->type(), DbNode::kObjType) << "nested keys are kept";
  }
  EXPECT_EQ(map.entries(), 2u);

  // A failed copy leaves the map and the target as they were.
  const std::string before = dump(*target);
  DbReadAndCopy copy(*dst, dst->documentRef(), *target, map);
  // Without its last byte the file fails. The map must still say 9 for component 5, as the second
  // round left it, since entries belong to a copy only once it has gone through.
  EXPECT_FALSE(copy.readFromBytes(bytes.substr(0, bytes.size() - 1), "cut"));
  EXPECT_EQ(dump(*target), before);
  ApiKey k5;
  ASSERT_TRUE(map.findValue(5, k5));
  EXPECT_EQ(k5, ApiKey({2, 9}));
}

// A copy whose top nodes need more components than the target has left is
// refused before anything changes: the target, its next free component and
// the key map stay as they were. Copying a file with the last component
// into its own database is the case met first.
TEST_F(DbReaderTest, CopiesNeedingMoreComponentsThanAreLeftAreRefusedWhole) {
  // The highest component is 4294967295, so the number left is that minus the target's highest:
  // with 4294967293 there are two left, and two nodes just fit.
  struct Case {
    const char* name;
    uint32_t lastInTarget;  // the target's highest component
    int nodes;              // top nodes in the file
    bool copies;
  } cases[] = {
      {"one node, none left", 4294967295u, 1, false},
      {"two nodes, none left", 4294967295u, 2, false},
      {"one node, one left", 4294967294u, 1, true},
      {"two nodes, one left", 4294967294u, 2, false},
      {"two nodes, two left", 4294967293u, 2, true},
  };
  auto hash = [](const ApiProtoKey& k) { return static_cast<unsigned>(k.value); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apiErr.clear();
    // Each case has a manager of its own, so its databases end with the round and the fixture's
    // stay empty.
    DbDatabaseMgr m;
    DbDatabase* from = m.createDatabase();
    DbDatabase* into = m.createDatabase();
    // The nodes are numbered to end exactly at the last component: two nodes get 4294967294 and
    // 4294967295. These must not matter to the copy, which numbers its top nodes from the target's
    // next free component.
    for (int i = 0; i < c.nodes; ++i) add(*from, DbNode::kObjType, 4294967295u - static_cast<uint32_t>(c.nodes - 1 - i));
    DbWrite w(*from, from->documentRef(), *from);
    std::string bytes;
    ASSERT_TRUE(w.writeToBytes(bytes));
    add(*into, DbNode::kObjType, c.lastInTarget);
    const std::string before = dump(*into);
    const uint32_t nextBefore = into->nextFreeComponent().value;
    DbReadAndCopy::KeyMap map(hash);
    // An entry from before the copy makes both outcomes visible in the count: 1 plus the nodes
    // when it goes through, and still 1 when it is refused.
    map.insertKeyAndValue(ApiProtoKey(7), ApiKey({7}));
    DbReadAndCopy copy(*into, into->documentRef(), *into, map);
    ASSERT_EQ(copy.readFromBytes(bytes, "f"), c.copies);
    if (c.copies) {
      EXPECT_EQ(into->childCount(), 1u + c.nodes);
      EXPECT_EQ(map.entries(), 1u + c.nodes);
      // After the last component has been handed out there is no next one, and the domain says so
      // with 0. The loop below checks that this 0 never became the component of a child.
      EXPECT_EQ(into->nextFreeComponent().value, 0u);
      for (DbNode* n : into->children()) EXPECT_NE(n->protoKey().value, 0u);
      continue;
    }
    ASSERT_EQ(apiErr.reports().size(), 1u);
    EXPECT_NE(apiErr.reports()[0].detail.find("no free key components left"), std::string::npos)
        << apiErr.reports()[0].detail;
    EXPECT_EQ(dump(*into), before);
    EXPECT_EQ(into->nextFreeComponent().value, nextBefore);
    EXPECT_EQ(map.entries(), 1u);
  }
}

// A reader that hands out components of its own: a clash among them, or
// with the domain, fails the read before the first top node joins.
class FixedComponents : public DbReader {
 public:
  FixedComponents(DbDatabase& db, DbDomain& d, std::vector<uint32_t> components)
      : DbReader(db, db.documentRef(), d), components_(std::move(components)) {}

 protected:
  // Gives the top node at this index the component listed for it and ignores the one in the file.
  // The list needs an entry for each top node, because at() throws when the index runs past its
  // end.
  bool topComponent(uint32_t, uint32_t index, uint32_t& component, std::string&) override {
    component = components_.at(index);
    return true;
  }

 private:
  std::vector<uint32_t> components_;
};

TEST_F(DbReaderTest, TopKeysThatClashFailTheReadBeforeAnyNodeJoins) {
  const struct {
    const char* name;
    // In the first case 3 is free and 4 is taken, so a reader that joined nodes one by one would
    // leave the first behind. In the last case 9 and 8 are both free and differ, and only their
    // falling order is at fault.
    std::vector<uint32_t> given;
  } cases[] = {{"taken in the domain", {3, 4}}, {"given twice", {8, 8}}, {"out of order", {9, 8}}};
  add(*src, DbNode::kObjType, 1);
  add(*src, DbNode::kObjType, 2);
  const std::string bytes = written();
  add(*dst, DbNode::kObjType, 4);
  const std::string before = dump(*dst);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    apiErr.clear();
    FixedComponents r(*dst, *dst, c.given);
    EXPECT_FALSE(r.readFromBytes(bytes, "f"));
    ASSERT_EQ(apiErr.reports().size(), 1u);
    EXPECT_EQ(apiErr.reports()[0].code, "DB_FILE_KEY_CLASH");
    EXPECT_EQ(dump(*dst), before);
    // The refusal must not use up components either: the next one is still 5, just past the child
    // at 4, although 8 and 9 were proposed.
    EXPECT_EQ(dst->nextFreeComponent().value, 5u);
  }
}

// The stock reader's top nodes keep the file's keys and join the domain
// read into where those lie: past its last child (in one go) or between
// its children, each found by its key and the domain's next component past
// them all.
TEST_F(DbReaderTest, TopNodesJoinTheDomainWhereverTheirKeysLie) {
  // The keys in the two lists of a case must not overlap, since a component that is taken fails
  // the read. The children there before are made as domains and the ones read are objects, so the
  // type shows which kind a lookup found.
  const struct {
    const char* name;
    std::vector<uint32_t> had, read;
  } cases[] = {
      {"into an empty domain", {}, {1, 2, 7}},
      {"past the last child", {2, 10}, {11, 12, 40}},
      {"between the children", {2, 10}, {1, 5, 11}},
      {"one before the last child", {2, 10}, {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DbDatabase* from = mgr.createDatabase();
    DbDatabase* into = mgr.createDatabase();
    for (uint32_t k : c.read) add(*from, DbNode::kObjType, k);
    for (uint32_t k : c.had) add(*into, DbNode::kDomainType, k);
    DbWrite w(*from, from->documentRef(), *from);
    std::string bytes;
    ASSERT_TRUE(w.writeToBytes(bytes));
    apiErr.clear();
    DbReader r(*into, into->documentRef(), *into);
    ASSERT_TRUE(r.readFromBytes(bytes, "f")) << (lastReport() ? lastReport()->detail : "");
    // The expected order is the two lists merged and sorted. For {2, 10} and {1, 5, 11} the
    // children must come out as 1, 2, 5, 10, 11 and the next component as 12.
    std::vector<uint32_t> all = c.had;
    all.insert(all.end(), c.read.begin(), c.read.end());
    std::sort(all.begin(), all.end());
    std::vector<uint32_t> got;
    for (const DbNode* n : into->children()) got.push_back(n->protoKey().value);
    EXPECT_EQ(got, all) << "the children in the order of their keys";
    for (uint32_t k : c.read) {
      const DbNode* n = into->domainKeyToNode(ApiKey({k}));
      ASSERT_NE(n, nullptr) << k;
      EXPECT_EQ(n->type(), DbNode::kObjType);
      EXPECT_EQ(n->domain(), into);
    }
    // Taken from the highest child of either list. When 3 is read in before an existing 10, the
    // next component is 11 and not 4.
    EXPECT_EQ(into->nextFreeComponent().value, all.back() + 1);
    mgr.closeDatabase(from);
    mgr.closeDatabase(into);
  }
}

TEST_F(DbReaderTest, PostReadStepsSeeTheNodesInPlace) {
  fillSource();
  std::string bytes = written();
  std::vector<std::string> ran;
  DbDatabasePostReadersExecuter post;
  post.addPostReader("count", [&](DbDomain& d) {
    // The count shows when the steps run: by then the two top nodes, 3 and 70000, have already
    // joined the domain.
    ran.push_back("count " + std::to_string(d.childCount()));
    return true;
  });
  post.addPostReader("refuse", [&](DbDomain&) {
    ran.push_back("refuse");
    return false;
  });
  post.addPostReader("never", [&](DbDomain&) {
    ran.push_back("never");
    return true;
  });
  DbReader r(*dst, dst->documentRef(), *dst);
  r.setPostReadersExecuter(post);
  EXPECT_FALSE(r.readFromBytes(bytes, "f"));
  // The steps run in the order they were added and the first that returns false ends the run, so
  // the third leaves no trace. The read as a whole then fails, but unlike a damaged file it keeps
  // its nodes.
  EXPECT_EQ(ran, (std::vector<std::string>{"count 2", "refuse"}));
  ASSERT_EQ(apiErr.reports().size(), 1u);
  EXPECT_EQ(apiErr.reports()[0].code, "DB_POST_READ_FAILED");
  EXPECT_NE(apiErr.reports()[0].detail.find("\"refuse\""), std::string::npos);
  EXPECT_EQ(dump(*dst), kSourceDump) << "the nodes were read correctly and stay";
}

// Regression: nodes made in an open transaction were written with tag 2, and
// read back with it, so they stayed "new" for good.
TEST_F(DbReaderTest, AFileNeverHoldsTag2) {
  auto& bm = KvExNodeBehaviorMgr::the();
  // The order of this list gives the components: persistent is 1, transient 2, and the two made
  // new in a transaction are 3 and 4. newInTransaction takes the behaviour that the node will have
  // after the commit, and that one decides whether it is written.
  const KvExNodeBehavior* behaviours[] = {&bm.getBehavior(kBehaviorPersistent), &bm.getBehavior(kBehaviorTransient),
                                          &bm.newInTransaction(kBehaviorPersistent),
                                          &bm.newInTransaction(kBehaviorTransient)};
  for (const KvExNodeBehavior* b : behaviours) add(*src, DbNode::kObjType)->setBehavior(b);
  std::string bytes = written();
  IdxIFile f;
  ASSERT_TRUE(f.open(bytes));
  std::string body(f.remaining(), '\0');
  ASSERT_TRUE(f.getBytes(body.data(), body.size()));
  // Components 1 (persistent) and 3 (new, persistent at the commit), both
  // with behaviour 0; the transient one and the new one that will be
  // transient are not written.
  EXPECT_EQ(body, std::string("\x01\x03\x01\x00\x02\x00\x00\x00\x00"
                              "\x01\x03\x03\x00\x02\x00\x00\x00\x00",
                              18));
}

// What a reader makes of each tag in a file: tag 2, which older writers
// wrote for nodes made in an open transaction, is read as persistent.
TEST_F(DbReaderTest, TheBehaviourOfAReadNode) {
  // The writer puts neither tag 1 nor tag 2 into a file, so these bodies are made by hand. Tag 1
  // is still read as transient, while 2 becomes persistent.
  const struct {
    uint8_t inFile;
    ApiObjBehaviorTag read;
  } rows[] = {{0, kBehaviorPersistent}, {1, kBehaviorTransient}, {2, kBehaviorPersistent}};
  for (const auto& row : rows) {
    SCOPED_TRACE(int(row.inFile));
    DbDatabase* into = mgr.createDatabase();
    std::vector<uint8_t> body = node(1, 3, 1, {row.inFile, 2, 0, 0, 0, 0});
    IdxOFile out;
    out.putBytes(body.data(), body.size());
    DbReader r(*into, into->documentRef(), *into);
    ASSERT_TRUE(r.readFromBytes(out.finish(1, 1, 1), "tags"));
    ASSERT_EQ(into->childCount(), 1u);
    // Compares addresses, not tags: nodes with the same behaviour share the manager's one object
    // for it.
    EXPECT_EQ(into->child(1)->getBehavior(), &KvExNodeBehaviorMgr::the().getBehavior(row.read));
    mgr.closeDatabase(into);
  }
}

TEST_F(DbReaderTest, DocumentsWithoutAReadableFile) {
  DbReader inMemory(*dst, dst->documentRef(), *dst);
  // execute() gets its bytes from the document's file, which a database made in memory lacks. The
  // other tests can read into the same database because readFromBytes is handed its bytes.
  EXPECT_FALSE(inMemory.execute());
  ASSERT_EQ(apiErr.reports().size(), 1u);
  EXPECT_EQ(apiErr.reports()[0].code, "DB_DOCUMENT_HAS_NO_FILE");

  apiErr.clear();
  ApiDocumentRef missing;
  // The folder is missing too, so the file can't be opened whatever the working folder of the test
  // is. The report must name the path asked for.
  missing.setDocument(ApiFullPathDocument("/nonexistent-dir-of-kv-tests/file.kvdb"));
  DbReader r(*dst, missing, *dst);
  EXPECT_FALSE(r.execute());
  ASSERT_EQ(apiErr.reports().size(), 1u);
  EXPECT_EQ(apiErr.reports()[0].code, "DB_FILE_UNREADABLE");
  EXPECT_NE(apiErr.reports()[0].detail.find("/nonexistent-dir-of-kv-tests/file.kvdb"), std::string::npos);
}

TEST_F(DbReaderTest, WritingTooDeepAFileIsRefused) {
  DbDomain* d = src;
  // The first domain is at depth 1, so 256 of them put the last at depth 256, one past what the
  // file accepts.
  for (int i = 0; i < 256; ++i) d = add<DbDomain>(*d, DbNode::kDomainType);
  DbWrite w(*src, src->documentRef(), *src);
  std::string bytes;
  EXPECT_FALSE(w.writeToBytes(bytes));
  ASSERT_EQ(apiErr.reports().size(), 1u);
  EXPECT_NE(apiErr.reports()[0].detail.find("deeper than 255"), std::string::npos) << apiErr.reports()[0].detail;
  // 255 levels still go.
  src->deleteChild(src->children()[0]);
  d = src;
  for (int i = 0; i < 255; ++i) d = add<DbDomain>(*d, DbNode::kDomainType);
  // The same writer is used again after the tree has changed and its first attempt was refused, so
  // neither the old nodes nor the failure may stick to it.
  ASSERT_TRUE(w.writeToBytes(bytes));
  DbReader r(*dst, dst->documentRef(), *dst);
  EXPECT_TRUE(r.readFromBytes(bytes, "deep"));
}

// Files of several blocks, read from disk (the body joined in place): they
// read back whole, and damage in a later block is reported at its place in
// the file.
TEST_F(DbReaderTest, FilesOfSeveralBlocks) {
  for (int i = 0; i < 12000; ++i) {
    auto* n = add<NoteObj>(*src, NoteObj::kType);
    n->note = RWClassicWString(L"note number " + std::to_wstring(i));
  }
  std::string bytes = written();
  // The body is cut into blocks of 65536 bytes. This size makes sure that a block 2 exists,
  // counting from 0, before a byte in it is damaged below.
  ASSERT_GT(bytes.size(), 3u * 65536);
  ScratchFolder dir("kvblocks");
  ASSERT_TRUE(dir.made());
  std::string path = dir.file("big.kvdb");
  ApiDocumentRef doc;
  doc.setDocument(ApiFullPathDocument(path.c_str()));
  // The stream is closed when the lambda returns, so the bytes are on disk before a reader opens
  // the file. Binary mode keeps them from being translated as text.
  auto put = [&](const std::string& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(b.data(), static_cast<std::streamsize>(b.size()));
  };

  put(bytes);
  DbReader whole(*dst, doc, *dst);
  ASSERT_TRUE(whole.execute()) << (lastReport() ? lastReport()->detail : "");
  EXPECT_EQ(dump(*dst), dump(*src));

  std::string bad = bytes;
  // A block is a 4-byte length, its data and a 4-byte checksum, so block 2 starts at 12 + 2 *
  // 65544 = 131100. A further 100 bytes is past the length field and inside the data: the block
  // keeps its size and only the checksum can notice the flipped bit.
  const size_t at = 12 + 2 * (65536 + 8) + 100;  // inside block 2
  bad[at] = static_cast<char>(bad[at] ^ 0x20);
  put(bad);
  DbDatabase* other = mgr.createDatabase();
  DbReader damaged(*other, doc, *other);
  EXPECT_FALSE(damaged.execute());
  ASSERT_NE(lastReport(), nullptr);
  // The report gives the start of the block, byte 131100, and not the damaged byte 131200, because
  // a checksum can't tell where in the block the damage is.
  EXPECT_NE(lastReport()->detail.find("byte " + std::to_string(12 + 2 * (65536 + 8)) + ": block 2 checksum mismatch"),
            std::string::npos)
      << lastReport()->detail;
  // The two blocks before the damaged one were sound and held thousands of nodes, yet none of them
  // may have joined.
  EXPECT_EQ(other->childCount(), 0u);
}

}  // namespace

namespace {

// What the one report of a failed read says, exactly, over a table of
// damaged files: the container's damage names the file and the byte; a
// node's damage adds the node, its type, its place and its record as far as
// they were read; the other failures name the file and what was wrong.
// Files from `bytes` on read piece by piece while it lives.
struct StreamFrom {
  // The limit is shared by all readers, so it must be put back whatever happens. The destructor
  // does so even when an ASSERT leaves the test early. It restores the default and not the earlier
  // value, so two of these must not be nested.
  explicit StreamFrom(uint64_t bytes) { DbReader::setStreamFrom(bytes); }
  ~StreamFrom() { DbReader::setStreamFrom(DbReader::kDefaultStreamFrom); }
};

TEST_F(DbReaderTest, TheReportOfEachDamage) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* code;
    const char* detail;
  };
  // Wraps a body in a sound container with the node count the case asks for. For a body of nine
  // bytes, the data is at 16 to 24, its checksum at 25 to 28, and the trailer starts at 29, which
  // is the byte named when the file is cut at 40.
  auto file = [](const std::vector<uint8_t>& body, uint64_t nodes, uint16_t minor = 1) {
    IdxOFile out;
    out.putBytes(body.data(), body.size());
    return out.finish(1, minor, nodes);
  };
  // The body starts at byte 16: the 12-byte header, then the block's length.
  const Case cases[] = {
      {"no object file", "junk", "DB_FILE_DAMAGED", "f: byte 0: the file has 4 bytes, fewer than the 12-byte header"},
      {"cut inside the trailer", file(node(1, 3, 1), 1).substr(0, 40), "DB_FILE_DAMAGED",
       "f: byte 29: the file ends inside the trailer (truncated)"},
      {"a version this build does not read", file({}, 0, 3), "DB_FILE_VERSION_UNSUPPORTED",
       "f: the file is of version 1.3; this build reads 1.0 to 1.2"},
      {"depth of the first node", file(node(2, 3, 1), 1), "DB_FILE_DAMAGED",
       "f: byte 16: a node at depth 2 where the deepest open domain is at depth 0 (at most 255) (node 0 of 1)"},
      {"a field cut short", file({1, 3}, 1), "DB_FILE_DAMAGED",
       "f: byte 18: needs 1 bytes, 0 left in the body (node 0 of 1, type 3)"},
      {"tag of a node at the top", file(node(1, 3, 1, {9, 2, 0, 0, 0, 0}), 1), "DB_FILE_DAMAGED",
       "f: byte 16: unknown behaviour tag 9 (node 0 of 1, type 3, key component 1 at the top)"},
      {"tag of a node below", file(cat({node(1, 2, 7), node(2, 3, 4, {9, 2, 0, 0, 0, 0})}), 2), "DB_FILE_DAMAGED",
       "f: byte 25: unknown behaviour tag 9 (node 1 of 2, type 3, key component 4 below key 7)"},
      {"a record out of order", file(node(1, 3, 1, {0, 2, 0, 0, 0, 0x03, 0x00, 0x02, 0x00, 0x00}), 1),
       "DB_FILE_DAMAGED",
       "f: byte 28: record 1 after record 2 (node 0 of 1, type 3, key component 1 at the top, record 1)"},
      {"more nodes than counted", file(cat({node(1, 3, 1), node(1, 3, 2)}), 1), "DB_FILE_DAMAGED",
       "f: byte 25: 9 bytes after the last of the 1 nodes the trailer counts (node 1 of 1)"},
  };
  // Each read from bytes; a node's damage also from a file on disk (its
  // container is sound), read whole and read piece by piece, which the
  // report names instead.
  ScratchFolder dir("kvdamage");
  ASSERT_TRUE(dir.made());
  const std::string path = dir.file("f.kvdb");
  ApiDocumentRef doc;
  doc.setDocument(ApiFullPathDocument(path.c_str()));
  enum class From { kBytes, kFileWhole, kFilePieces };
  for (const Case& c : cases) {
    for (From from : {From::kBytes, From::kFileWhole, From::kFilePieces}) {
      const bool fromFile = from != From::kBytes;
      // Container damage and the wrong version are checked from bytes only. The text " (node " in
      // the expected detail marks the cases that go on to both ways of reading a file.
      if (fromFile && std::string(c.detail).find(" (node ") == std::string::npos) continue;
      SCOPED_TRACE(std::string(c.name) + (from == From::kFileWhole    ? ", from a file read whole"
                                          : from == From::kFilePieces ? ", from a file read piece by piece"
                                                                      : ""));
      // A limit of 0 makes even these tiny files go piece by piece, while the default leaves them
      // to be read whole. It lasts until the end of this round.
      StreamFrom streamFrom(from == From::kFilePieces ? 0 : DbReader::kDefaultStreamFrom);
      apiErr.clear();
      DbReader r(*dst, fromFile ? doc : dst->documentRef(), *dst);
      if (fromFile) {
        // The stream is a temporary that is closed at the end of this statement, so the next line
        // already finds the complete file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_FALSE(r.execute());
      } else {
        EXPECT_FALSE(r.readFromBytes(c.bytes, "f"));
      }
      ASSERT_EQ(apiErr.reports().size(), 1u);
      const ApiErrReport& rep = apiErr.reports()[0];
      EXPECT_EQ(rep.code, c.code);
      // The expected texts begin with the name "f" given to readFromBytes. A report from disk
      // begins with the path instead, so the first letter is dropped and the path put in its
      // place.
      EXPECT_EQ(rep.detail, fromFile ? path + std::string(c.detail).substr(1) : std::string(c.detail));
      EXPECT_EQ(rep.function, "DbReader::execute");
      EXPECT_EQ(rep.file, "host/DbActions/DbReader.cpp");
      EXPECT_EQ(dst->childCount(), 0u);
    }
  }

  // A node's damage in a later block of a large file: the same report from
  // the file as from its bytes.
  IdxOFile many;
  const uint64_t count = 30001;
  for (uint64_t i = 1; i <= count; ++i) {
    // The same nine fields as node() makes, but written as varints because the components go up to
    // 30001 and no longer fit in one byte. The last node alone has behaviour tag 9, so 30000 good
    // nodes come before the damage.
    for (uint64_t field : {uint64_t{1}, uint64_t{3}, i, i == count ? uint64_t{9} : 0, uint64_t{2}, uint64_t{0},
                           uint64_t{0}, uint64_t{0}, uint64_t{0}})
      many.putVarint(field);
  }
  const std::string manyBytes = many.finish(1, 1, count);
  ASSERT_GT(manyBytes.size(), 4u * 65536);
  std::string fromBytes;
  {
    apiErr.clear();
    DbReader r(*dst, dst->documentRef(), *dst);
    // The path is passed as the name of the bytes, so this detail can be compared with the ones
    // from the file word for word.
    EXPECT_FALSE(r.readFromBytes(manyBytes, path));
    ASSERT_EQ(apiErr.reports().size(), 1u);
    fromBytes = apiErr.reports()[0].detail;
    EXPECT_NE(fromBytes.find("unknown behaviour tag 9 (node 30000 of 30001, type 3, key component 30001 at the top)"),
              std::string::npos)
        << fromBytes;
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << manyBytes;
  // Both ways must give the same byte position and node number, although the piecewise read never
  // has the whole body at hand to count from.
  for (uint64_t streamFrom : {DbReader::kDefaultStreamFrom, uint64_t{0}}) {
    SCOPED_TRACE(streamFrom ? "read whole" : "read piece by piece");
    StreamFrom pieces(streamFrom);
    apiErr.clear();
    DbReader r(*dst, doc, *dst);
    EXPECT_FALSE(r.execute());
    ASSERT_EQ(apiErr.reports().size(), 1u);
    EXPECT_EQ(apiErr.reports()[0].detail, fromBytes);
    EXPECT_EQ(dst->childCount(), 0u);
  }

  // A clash of the top keys, found once the whole file was read.
  add(*src, DbNode::kObjType, 1);
  add(*src, DbNode::kObjType, 2);
  apiErr.clear();
  // The target is empty here, so component 5 is free for the first node and the clash is between
  // the two nodes of the file themselves.
  FixedComponents clash(*dst, *dst, {5, 5});
  EXPECT_FALSE(clash.readFromBytes(written(), "f"));
  ASSERT_EQ(apiErr.reports().size(), 1u);
  EXPECT_EQ(apiErr.reports()[0].code, "DB_FILE_KEY_CLASH");
  EXPECT_EQ(apiErr.reports()[0].detail, "f: the key 5 given to node 2 at the top is not free in the domain read into");
}

}  // namespace
