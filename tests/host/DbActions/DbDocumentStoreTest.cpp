// Document stores: DbReader and DbWrite hand a location document to the
// store of its kind, whose entries put together make exactly the file, and
// a kind no store serves is a clean failure.
#include <kestrelmodel/host/DbActions/DbDocumentStore.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbActionsInit.h>
#include <kestrelmodel/host/DbActions/DbReader.h>
#include <kestrelmodel/host/DbActions/DbWrite.h>
#include <kestrelmodel/host/Idx/IdxOFile.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>

namespace {

// A store that keeps each location's nodes apart in memory, as a database
// server keeps rows: each entry's depth and bytes.
class MemoryStore : public DbDocumentStore {
 public:
  struct Node {
    uint32_t depth;
    std::string bytes;
  };
  std::string kind() const override { return "memory-test"; }
  // substr takes at most four characters, so a text shorter than the prefix just compares unequal.
  bool recognises(std::string_view text) const override { return text.substr(0, 4) == "mem:"; }
  // `why` is set even when the answer is true, so it means something only after false. "mem:" has
  // length 4 and is refused; "mem:x" has 5 and passes.
  bool check(std::string_view text, std::string& why) const override {
    why = "no name";
    return text.size() > 4;
  }
  std::string shownName(std::string_view text) const override { return std::string(text); }
  // Rebuilds the file's bytes from the kept nodes and lets the reader take them in as it would a
  // file. The call is counted before the lookup, so a location that was never written counts too,
  // though it answers false.
  bool read(DbReader& reader, const DbLocationDocument& doc) override {
    ++reads;
    auto it = kept.find(doc.location());
    if (it == kept.end()) return false;
    IdxOFile f;
    for (const Node& n : it->second) {
      // An entry's byte range leaves out its depth, so the depth has to go back in front of the
      // bytes, or the body would differ from what the writer makes.
      f.putVarint(n.depth);
      f.putBytes(n.bytes.data(), n.bytes.size());
    }
    DbDatabaseVersion v = DbDatabaseVersion::current();
    return reader.readFromBytes(f.finish(v.major, v.minor, it->second.size()), doc.location());
  }
  // Touches `kept` only after the writer has delivered all entries, so a failed write leaves the
  // earlier content of the location as it was.
  bool write(DbWrite& writer, const DbLocationDocument& doc) override {
    ++writes;
    std::string body;
    std::vector<DbWrite::Entry> entries;
    if (!writer.writeEntries(body, entries)) return false;
    // The subscript makes an empty list for a new location; clearing it makes a second write
    // replace the first instead of adding to it.
    std::vector<Node>& nodes = kept[doc.location()];
    nodes.clear();
    // `begin` and `end` are offsets into `body`, with `end` excluded: an entry from 10 to 25 gives
    // 15 bytes. They are copied because `body` ends with this call.
    for (const DbWrite::Entry& e : entries) nodes.push_back(Node{e.depth, body.substr(e.begin, e.end - e.begin)});
    return true;
  }
  int exists(const DbLocationDocument& doc, std::string&) override { return kept.count(doc.location()) ? 1 : 0; }

  std::map<std::string, std::vector<Node>> kept;
  int reads = 0, writes = 0;
};

class DbDocumentStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbActionsInit();
    apiErr.setSilent(true);
    apiErr.clear();
    auto s = std::make_unique<MemoryStore>();
    // The pointer is taken before the move hands over ownership, so the tests can still look into
    // the store. Each test adds a store of the same kind, and lookups have to reach this one, not
    // one added earlier.
    store = s.get();
    ASSERT_TRUE(dbAddDocumentStore(std::move(s)));
  }
  void TearDown() override { apiErr.clear(); }

  static ApiDocumentRef at(const std::string& location, const std::string& kind = "memory-test") {
    ApiDocumentRef ref;
    ref.setDocument(DbLocationDocument(kind, location));
    return ref;
  }
  DbNode* add(DbDomain& in, DbNode::Type type, ApiObjBehaviorTag tag = kBehaviorPersistent) {
    DbNode* n = DbNodeFactory::the().create(type);
    EXPECT_TRUE(in.addChild(n));
    KvExNodeBehaviorMgr::the().setNodeBehavior(tag, *n);
    return n;
  }
  // 1 object, 2 domain { 2.1 object, 2.2 domain { 2.2.1 object } }, 3 transient domain { 3.1 }
  void fill(DbDatabase& db) {
    add(db, DbNode::kObjType);
    auto* d = static_cast<DbDomain*>(add(db, DbNode::kDomainType));
    add(*d, DbNode::kObjType);
    auto* inner = static_cast<DbDomain*>(add(*d, DbNode::kDomainType));
    add(*inner, DbNode::kObjType);
    // Only the domain is transient; the object in it is persistent and is still left out of a
    // write. That makes 5 entries from the 7 nodes built here.
    auto* gone = static_cast<DbDomain*>(add(db, DbNode::kDomainType, kBehaviorTransient));
    add(*gone, DbNode::kObjType);
  }
  // Goes depth first, a domain before its content, with a space after every key, the last one
  // included: 1 and 2 { 2.1 } give "1 2 2.1 ".
  static std::string keys(const DbDomain& d) {
    std::string out;
    for (const DbNode* n : d.children()) {
      out += n->key().toString() + " ";
      if (n->isDomain()) out += keys(static_cast<const DbDomain&>(*n));
    }
    return out;
  }

  MemoryStore* store = nullptr;
  DbDatabaseMgr mgr;
};

TEST_F(DbDocumentStoreTest, ReaderAndWriterGoThroughTheStoreOfTheKind) {
  ApiDocumentRef doc = at("mem:parts");
  DbDatabase* db = mgr.createDatabase(doc);
  fill(*db);
  DbWrite w(*db, doc, *db);
  ASSERT_TRUE(w.execute()) << (apiErr.reports().empty() ? "" : apiErr.reports().back().detail);
  EXPECT_EQ(store->writes, 1);
  ASSERT_EQ(store->kept["mem:parts"].size(), 5u);  // the transient domain is left out with its node
  std::vector<uint32_t> depths;
  for (const auto& n : store->kept["mem:parts"]) depths.push_back(n.depth);
  // A node's depth is the number of components in its key: 1, 2, 2.1, 2.2 and 2.2.1 give 1, 1, 2,
  // 2 and 3.
  EXPECT_EQ(depths, (std::vector<uint32_t>{1, 1, 2, 2, 3}));

  DbDatabase* back = mgr.createDatabase(at("mem:parts"));
  EXPECT_EQ(back, nullptr);  // one document, one database
  // One database per document holds within a manager, so the copy needs a second manager to open
  // the same document.
  DbDatabaseMgr other;
  DbDatabase* copy = other.createDatabase(doc);
  DbReader r(*copy, doc, *copy);
  ASSERT_TRUE(r.execute());
  EXPECT_EQ(store->reads, 1);
  EXPECT_EQ(keys(*copy), "1 2 2.1 2.2 2.2.1 ");
}

// The entries, each behind its depth, are the file's body: a store that
// keeps nodes apart loses nothing of the file.
TEST_F(DbDocumentStoreTest, EntriesPutTogetherAreTheFile) {
  DbDatabase* db = mgr.createDatabase();
  fill(*db);
  DbWrite w(*db, db->documentRef(), *db);
  std::string file, body;
  std::vector<DbWrite::Entry> entries;
  ASSERT_TRUE(w.writeToBytes(file));
  ASSERT_TRUE(w.writeEntries(body, entries));
  IdxOFile again;
  for (const DbWrite::Entry& e : entries) {
    again.putVarint(e.depth);
    again.putBytes(body.data() + e.begin, e.end - e.begin);
  }
  DbDatabaseVersion v = DbDatabaseVersion::current();
  // The whole result is compared byte for byte, so the version and the entry count must also match
  // what the writer used.
  EXPECT_EQ(again.finish(v.major, v.minor, entries.size()), file);
  EXPECT_EQ(entries.front().node, db->children().front());
}

TEST_F(DbDocumentStoreTest, AKindNoStoreServesFailsCleanly) {
  ApiDocumentRef doc = at("nowhere", "no-such-kind");
  // Making the database works without a store for its kind; the failure comes only with the first
  // write or read.
  DbDatabase* db = mgr.createDatabase(doc);
  ASSERT_NE(db, nullptr);
  DbWrite w(*db, doc, *db);
  EXPECT_FALSE(w.execute());
  ASSERT_FALSE(apiErr.reports().empty());
  EXPECT_EQ(apiErr.reports().back().code, "DB_DOCUMENT_STORE_MISSING");
  // Cleared so that the report checked next can only come from the reader.
  apiErr.clear();
  DbReader r(*db, doc, *db);
  EXPECT_FALSE(r.execute());
  ASSERT_FALSE(apiErr.reports().empty());
  EXPECT_EQ(apiErr.reports().back().code, "DB_DOCUMENT_STORE_MISSING");
}

TEST_F(DbDocumentStoreTest, StoresAreFoundByKindAndByTheirLocationsText) {
  EXPECT_EQ(dbDocumentStoreOfKind("memory-test"), store);
  EXPECT_EQ(dbDocumentStoreFor("mem:x"), store);
  EXPECT_EQ(dbDocumentStoreFor("parts.kvdb"), nullptr);
  EXPECT_EQ(dbDocumentStoreOfKind("no-such-kind"), nullptr);
  EXPECT_FALSE(dbAddDocumentStore(nullptr));
  ApiDocumentRef file;
  file.setDocument(ApiFullPathDocument("/tmp/x.kvdb"));
  EXPECT_EQ(dbLocationDocument(file), nullptr);
  EXPECT_EQ(dbLocationDocument(ApiDocumentRef()), nullptr);
  ASSERT_NE(dbLocationDocument(at("mem:x")), nullptr);
  // The identity joins kind and location with a colon, and the location keeps its own "mem:"
  // prefix, hence two colons.
  EXPECT_EQ(dbLocationDocument(at("mem:x"))->identity(), "memory-test:mem:x");
  // Each call of `at` builds a document of its own, so equality goes by content, not by address.
  EXPECT_TRUE(at("mem:x") == at("mem:x"));
  EXPECT_FALSE(at("mem:x") == at("mem:y"));
}

}  // namespace
