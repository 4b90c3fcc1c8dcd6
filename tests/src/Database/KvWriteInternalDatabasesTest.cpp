#include <kestrelmodel/Database/KvWriteInternalDatabases.h>

#include <gtest/gtest.h>

#include <kestrelmodel/Database/KvReadDatabase.h>
#include "src/Database/PersistenceFixture.h"

namespace {

class KvWriteInternalDatabasesTest : public PersistenceFixture {
 protected:
  void SetUp() override {
    PersistenceFixture::SetUp();
    db = open(document("outer.kvdb"));
    parent = addDomain(*db);
  }
  // A child domain of `parent` holding a document, with one model object.
  DbDomain* internal(const std::string& file, const RWClassicWString& content,
                     ApiDocument::DocType type = ApiDocument::kInternalDatabaseDocType) {
    DbDomain* d = addDomain(*parent);
    d->setDocumentRef(document(file, type));
    addObj(*d, content);
    return d;
  }
  // The model objects' names a file holds, read as a database.
  std::string readBack(const std::string& file) {
    ApiDocumentRef doc = document(file, ApiDocument::kInternalDatabaseDocType);
    if (DbDatabase* open = mgr().databaseOfDocument(doc)) mgr().closeDatabase(open);
    KvReadDatabase r(doc, nullptr);
    if (!r.read()) return "(unreadable)";
    return dump(*r.getRootDomain());
  }

  DbDatabase* db = nullptr;
  DbDomain* parent = nullptr;
};

TEST_F(KvWriteInternalDatabasesTest, NoDomainsIsSuccess) {
  addObj(*parent, L"not a domain");
  EXPECT_TRUE(KvWriteInternalDatabases(*parent).execute());
  EXPECT_TRUE(apiErr.reports().empty());
}

TEST_F(KvWriteInternalDatabasesTest, EachInternalDatabaseGoesToItsOwnDocument) {
  internal("one.kvdb", L"first");
  internal("plain.kvdb", L"not internal", ApiDocument::kDatabaseDocType);
  addDomain(*parent);  // a domain with no document at all
  internal("two.kvdb", L"second");
  EXPECT_TRUE(KvWriteInternalDatabases(*parent).execute());
  EXPECT_EQ(readBack("one.kvdb"), "1 t4 \"first\" \"\"\n");
  EXPECT_EQ(readBack("two.kvdb"), "1 t4 \"second\" \"\"\n");
  EXPECT_FALSE(exists("plain.kvdb")) << "skipped: not an internal database";
}

// With three internal databases where the second cannot be written, the
// first is written, the third is not visited, and the run fails.
TEST_F(KvWriteInternalDatabasesTest, StopsAtTheFirstFailure) {
  internal("one.kvdb", L"first");
  internal("no-such-dir/two.kvdb", L"second");
  internal("three.kvdb", L"third");
  EXPECT_FALSE(KvWriteInternalDatabases(*parent).execute());
  EXPECT_EQ(readBack("one.kvdb"), "1 t4 \"first\" \"\"\n");
  EXPECT_FALSE(exists("three.kvdb"));
  ASSERT_EQ(apiErr.reports().size(), 1u);
  EXPECT_EQ(apiErr.reports()[0].code, "DB_FILE_NOT_WRITTEN");
  EXPECT_NE(apiErr.reports()[0].detail.find("no-such-dir/two.kvdb"), std::string::npos) << apiErr.reports()[0].detail;
}

TEST_F(KvWriteInternalDatabasesTest, InternalDatabaseWithoutDocument) {
  DbDomain* d = addDomain(*parent);
  d->setDocumentRef(ApiDocumentRef(ApiDocument::kInternalDatabaseDocType));
  EXPECT_FALSE(KvWriteInternalDatabases(*parent).execute());
  EXPECT_EQ(apiErr.reports().back().code, "APIFUNCKV_NO_DOCUMENT");
}

}  // namespace
