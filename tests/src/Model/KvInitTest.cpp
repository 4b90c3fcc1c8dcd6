#include <kestrelmodel/Model/KvInit.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <kestrelmodel/host/ApiBase/ApiBaseInit.h>
#include <kestrelmodel/host/ApiBaseKv/ApiInitJournal.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbActionsInit.h>
#include <kestrelmodel/Model/KvObj.h>

namespace {

// The initialisers as kvInit must call them: each once, in this order.
const std::vector<std::string> kInitOrder = {
    "apiBaseKvInit",  "apiBaseFtInit",         "apiBaseDmsInit",      "apiBaseCadInit", "apiBaseWmInit",
    "apiBaseMechanicsInit", "apiBaseGeoInit", "apiBaseInterfacesInit", "apiBaseGraphicsInit", "dbActionsInit"};

TEST(KvInit, RegistersTheModelObjectOnceAndStaysUsable) {
  kvInit();
  const int* counts = apiBaseInitCounts();
  for (int i = 0; i < 9; ++i) EXPECT_EQ(counts[i], 1) << "initialiser " << i;
  EXPECT_EQ(dbActionsInitCount(), 1);
  // Every call since the process started (earlier tests of this process may
  // have called kvInit already): one run, in the fixed order, and nothing
  // from a second call.
  EXPECT_EQ(apiInitJournal(), kInitOrder);
  kvInit();
  EXPECT_EQ(apiInitJournal(), kInitOrder) << "a second call calls no initialiser";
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
