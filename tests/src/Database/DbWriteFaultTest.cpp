// Writing a database replaces its file atomically: a write failing at any
// step leaves the old file reading back intact.
#include <gtest/gtest.h>

#include <kestrelmodel/Database/KvReadDatabase.h>
#include <kestrelmodel/host/Platform/Platform.h>
#include "support/PlatformWrapper.h"
#include "src/Database/PersistenceFixture.h"

namespace {

class DbWriteFaultTest : public PersistenceFixture, public ::testing::WithParamInterface<PlatformStep> {
 protected:
  void TearDown() override {
    Platform::setCurrent(nullptr);
    PersistenceFixture::TearDown();
  }
  std::string readBack(const ApiDocumentRef& doc) {
    if (DbDatabase* open = mgr().databaseOfDocument(doc)) mgr().closeDatabase(open);
    KvReadDatabase r(doc, nullptr);
    EXPECT_TRUE(r.read()) << (apiErr.reports().empty() ? "" : apiErr.reports().back().detail);
    return dump(*r.getRootDomain());
  }
};

TEST_P(DbWriteFaultTest, OldFileSurvives) {
  ApiDocumentRef doc = document("db.kvdb");
  DbDatabase* db = open(doc);
  addObj(*db, L"old", L"contents");
  ASSERT_TRUE(write(*db));
  const std::string old = "1 t4 \"old\" \"contents\"\n";

  db = open(doc);
  addObj(*db, L"new", L"");
  PlatformFaulty faulty(Platform::systemDefault());
  // The first close ends the look at the old file's content generation; the
  // second is the new file's.
  faulty.failAt(GetParam(), GetParam() == PlatformStep::close ? 2 : 1);
  Platform::setCurrent(&faulty);
  EXPECT_FALSE(write(*db));
  Platform::setCurrent(nullptr);
  EXPECT_TRUE(faulty.fired());
  ASSERT_EQ(apiErr.reports().size(), 1u);
  EXPECT_EQ(apiErr.reports()[0].code, "DB_FILE_NOT_WRITTEN");
  EXPECT_NE(apiErr.reports()[0].detail.find(platformStepName(GetParam())), std::string::npos);
  apiErr.clear();

  if (GetParam() == PlatformStep::syncDirectory || GetParam() == PlatformStep::close) {
    // The rename was done: the new file is there, whole.
    EXPECT_EQ(readBack(doc), old + "2 t4 \"new\" \"\"\n");
  } else {
    EXPECT_EQ(readBack(doc), old);
  }
}

INSTANTIATE_TEST_SUITE_P(EachStep, DbWriteFaultTest,
                         ::testing::Values(PlatformStep::lockFile, PlatformStep::createExclusive,
                                           PlatformStep::setMode, PlatformStep::write, PlatformStep::sync,
                                           PlatformStep::rename, PlatformStep::close, PlatformStep::syncDirectory),
                         [](const auto& info) { return std::string(platformStepName(info.param)); });

}  // namespace
