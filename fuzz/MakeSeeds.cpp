// Writes small valid database files into a directory, as seeds for the
// reader's fuzz target: kvfuzz_seeds DIRECTORY.
#include <cstdio>
#include <fstream>
#include <string>

#include <kestrelmodel/host/Attributes/AttrMgr.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbInstanceMgr.h>
#include <kestrelmodel/host/DbActions/DbWrite.h>
#include <kestrelmodel/host/Idx/IdxIFile.h>
#include <kestrelmodel/host/Idx/IdxOFile.h>
#include <kestrelmodel/host/Idx/IdxSpecificObject.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/Model/KvObj.h>

namespace {

// Returns the object, already a child of the domain, so that a caller can set more on it, as main
// does with the behaviour of "new".
KvObj* addObj(DbDomain& in, const wchar_t* name, const wchar_t* description) {
  auto* o = static_cast<KvObj*>(DbNodeFactory::the().create(KvObj::kType));
  in.addChild(o);
  o->setDisplayName(name);
  o->setDescription(description);
  return o;
}

// The cast is unchecked, so type must name a node class derived from DbDomain; main also passes
// kInstanceMgrType.
DbDomain* addDomain(DbDomain& in, DbNode::Type type = DbNode::kDomainType) {
  auto* d = static_cast<DbDomain*>(DbNodeFactory::the().create(type));
  in.addChild(d);
  return d;
}

// A failed open puts the stream into its fail state, which the write does not clear, so the one
// test at the end reports that too.
bool save(const std::string& dir, const char* name, const std::string& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The fuzz target's second form of input: 1, then the node count times 2
// plus the minor version, then the body alone.
bool saveBody(const std::string& dir, const std::string& name, const std::string& file) {
  IdxIFile in;
  // The count shares one byte with the version bit, which leaves it seven bits: 127 << 1 | 1 is
  // 255, the largest byte.
  if (!in.open(std::string_view(file)) || in.entryCount() > 127) return false;
  std::string seed;
  // An odd first byte is what makes the fuzz target choose this form of input.
  seed.push_back(1);
  // Five nodes of version 1.1 give 5 << 1 | 1 = 11; the target takes 11 & 1 = 1 as the minor
  // version and 11 >> 1 = 5 as the count.
  seed.push_back(static_cast<char>(in.entryCount() << 1 | (in.minorVersion() & 1)));
  std::string body(in.remaining(), '\0');
  return in.getBytes(body.data(), body.size()) && save(dir, ("body-" + name).c_str(), seed + body);
}

// Written as a file saved a few times: a content generation in the trailer.
bool saveDatabase(const std::string& dir, const char* name, DbDatabase& db, std::string* bytesOut = nullptr) {
  DbWrite w(db, db.documentRef(), db);
  std::string bytes;
  if (!w.writeToBytes(bytes, 3)) return false;
  // Handed out before anything is saved, so the caller has the bytes even when a file cannot be
  // written.
  if (bytesOut) *bytesOut = bytes;
  return save(dir, name, bytes) && saveBody(dir, name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  kvInit();
  DbDatabaseMgr mgr;
  bool ok = true;

  DbDatabase* empty = mgr.createDatabase();
  // The call stands before && ok here and below, so a failure is remembered but the later seeds
  // are still written.
  ok = saveDatabase(dir, "empty.kvdb", *empty) && ok;

  DbDatabase* one = mgr.createDatabase();
  addObj(*one, L"H\u00e9", L"d");
  std::string oneFile;
  ok = saveDatabase(dir, "one-object.kvdb", *one, &oneFile) && ok;

  // The same as a file of version 1.1, whose trailer has no generation.
  IdxIFile current;
  if (current.open(std::string_view(oneFile))) {
    IdxOFile v11;
    std::string body(current.remaining(), '\0');
    // The body is carried over byte for byte; only the container around it is made anew, with the
    // same entry count.
    ok = current.getBytes(body.data(), body.size()) && ok;
    v11.putBytes(body.data(), body.size());
    ok = save(dir, "version-1.1.kvdb", v11.finish(1, 1, current.entryCount())) && ok;
  } else {
    ok = false;
  }

  DbDatabase* nested = mgr.createDatabase();
  addObj(*nested, L"top", L"");
  DbDomain* d = addDomain(*nested);
  addObj(*d, L"", L"no name");
  DbDomain* inner = addDomain(*d);
  // The last character lies beyond U+FFFF: it takes a surrogate pair where wchar_t has 16 bits,
  // and four bytes in UTF-8.
  addObj(*inner, L"\u65e5\u672c \U0001F600", L"deep");
  auto* plain = static_cast<DbObj*>(DbNodeFactory::the().create(DbNode::kObjType));
  inner->addChild(plain, 40000);
  plain->setObjType(-3);
  ApiGlobalUniqueId id;
  for (int i = 0; i < 16; ++i) id.bytes[i] = static_cast<uint8_t>(0xA0 + i);
  plain->setGlobalUniqueId(id);
  // The same object gets attributes at two levels, that of its own domain and that of the database
  // above it.
  plain->levelAttrMgr(*inner)->set("colour", 3, L"rot");
  plain->levelAttrMgr(*nested)->set("part", -2, L"P-1");
  // The length is given because the data starts with a zero byte, at which a plain C string would
  // end. The literal is split because \x takes in all hex digits that follow, and the d and a of
  // "data" are such digits.
  plain->setAppObj(DbAppObj("module", std::string("\0\x01" "data", 6)));
  KvExNodeBehaviorMgr::the().setNodeBehavior(kBehaviorNewInTransaction, *addObj(*d, L"new", L""));
  addDomain(*nested, DbNode::kInstanceMgrType);
  ok = saveDatabase(dir, "nested.kvdb", *nested) && ok;

  // A file of version 1.0: a model object without a description record.
  IdxOFile old;
  const unsigned char node[] = {0x01, 0x04, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00};
  old.putBytes(node, sizeof node);
  old.beginRecord(0);
  RWClassicWString name(L"old");
  old << IdxSpecificObject<RWClassicWString>(name);
  old.endRecord();
  old.endRecords();
  std::string oldFile = old.finish(1, 0, 1);
  // saveBody opens the handmade file with IdxIFile first, so one that does not open makes the run
  // fail. With one node and minor version 0, the second byte of its seed is 1 << 1 | 0 = 2.
  ok = save(dir, "version-1.0.kvdb", oldFile) && saveBody(dir, "version-1.0.kvdb", oldFile) && ok;

  if (!ok) std::fprintf(stderr, "could not write the seeds into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
