// A program that forgets kvInit: its own process (kvInit is once per
// process), linked without anything that calls kvInit. Each way of making or
// reading model objects must say that kvInit was not called.
#include <gtest/gtest.h>

#include <kestrelmodel/Create/KvObjAllocator.h>
#include <kestrelmodel/Create/KvObjBasicCreator.h>
#include <kestrelmodel/Database/KvReadDatabase.h>
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>

namespace {

TEST(ForgottenKvInit, ReadersAndTheAllocatorSaySo) {
  ASSERT_FALSE(kvIsInitialised());
  DbDatabase* db = DbDatabaseMgr::the().createDatabase();
  ASSERT_NE(db, nullptr);

  apiErr.clear();
  KvObjBasicCreator creator("Part", "");
  EXPECT_EQ(KvObjAllocator(*db).create(creator), nullptr);
  ASSERT_FALSE(apiErr.reports().empty());
  EXPECT_EQ(apiErr.reports().back().code, "DBACTIONS_ALLOCATOR_TYPE_NOT_REGISTERED");
  EXPECT_NE(apiErr.reports().back().detail.find("call kvInit() first"), std::string::npos)
      << apiErr.reports().back().detail;

  apiErr.clear();
  ApiDocumentRef doc;
  doc.setDocument(ApiFullPathDocument(RWClassicCString("/nonexistent/parts.kvdb")));
  KvReadDatabase reader(doc, nullptr);
  EXPECT_FALSE(reader.read());
  ASSERT_EQ(apiErr.reports().size(), 1u);
  EXPECT_EQ(apiErr.reports()[0].code, "KV_NOT_INITIALISED");
  EXPECT_EQ(apiErr.reports()[0].function, "KvReadDatabase::read");
  EXPECT_NE(apiErr.reports()[0].detail.find("kvInit() was not called"), std::string::npos);

  kvInit();
  EXPECT_TRUE(kvIsInitialised());
  EXPECT_TRUE(kvCheckInitialised("NoInitTest"));
  DbDatabaseMgr::the().closeDatabase(db);
}

}  // namespace
