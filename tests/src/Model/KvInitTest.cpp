#include <kestrelmodel/Model/KvInit.h>

#include <gtest/gtest.h>

#include <memory>

#include <kestrelmodel/host/ApiBase/ApiBaseInit.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbActionsInit.h>
#include <kestrelmodel/Model/KvObj.h>

namespace {

TEST(KvInit, RegistersTheModelObjectOnceAndStaysUsable) {
  kvInit();
  const int* counts = apiBaseInitCounts();
  for (int i = 0; i < 9; ++i) EXPECT_EQ(counts[i], 1) << "initialiser " << i;
  EXPECT_EQ(dbActionsInitCount(), 1);
  kvInit();  // a second call starts nothing again
  for (int i = 0; i < 9; ++i) EXPECT_EQ(counts[i], 1) << "initialiser " << i;
  EXPECT_EQ(dbActionsInitCount(), 1);

  // The allocator kvInit registered outlives the call.
  std::unique_ptr<DbNode> n(DbNodeFactory::the().create(4));
  ASSERT_NE(n, nullptr);
  auto* obj = dynamic_cast<KvObj*>(n.get());
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->type(), 4);
  EXPECT_FALSE(obj->isDbObj());
  EXPECT_TRUE(obj->displayName().isNull());
  EXPECT_TRUE(obj->description().isNull());
  EXPECT_EQ(kvModuleEntryPoint(nullptr, 1, nullptr), 1);
}

}  // namespace
