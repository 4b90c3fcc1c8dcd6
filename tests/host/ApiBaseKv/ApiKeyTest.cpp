#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>

#include <gtest/gtest.h>

#include <kestrelmodel/host/ApiBaseKv/ApiObjType.h>

namespace {

TEST(ApiKey, PrefixOperations) {
  ApiKey domain{3, 1};
  ApiKey k{3, 1, 7};
  EXPECT_TRUE(k.isDomainKey(domain));
  EXPECT_TRUE(k.isDomainKey(ApiKey()));
  EXPECT_FALSE(domain.isDomainKey(k));
  EXPECT_FALSE(ApiKey({3, 2, 7}).isDomainKey(domain));
  ApiKey rest = k;
  rest.removeDomainKey(domain);
  EXPECT_EQ(rest, ApiKey({7}));
  rest.prepend(domain);
  EXPECT_EQ(rest, k);
}

TEST(ApiKey, GrowsBeyondInlineAndBack) {
  ApiKey k;
  for (uint32_t i = 1; i <= 10; ++i) k.push(i);
  ASSERT_EQ(k.length(), 10u);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(k[i].value, i + 1);
  ApiKey copy = k;
  EXPECT_EQ(copy, k);
  copy.removeDomainKey(ApiKey({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(copy, ApiKey({9, 10}));
  ApiKey moved = std::move(k);
  EXPECT_EQ(moved.length(), 10u);
  ApiKey appended{1};
  appended.append(ApiKey({5, 6, 7, 8}), 1);
  EXPECT_EQ(appended, ApiKey({1, 6, 7, 8}));
  EXPECT_EQ(sizeof(ApiKey), 24u);
}

TEST(ApiKey, TextForm) {
  struct Case { const char* text; bool ok; ApiKey key; };
  const Case cases[] = {
      {"", true, ApiKey()},        {"1", true, ApiKey({1})},  {"2.10.3", true, ApiKey({2, 10, 3})},
      {"0", false, {}},            {"1.", false, {}},        {".1", false, {}},
      {"1..2", false, {}},         {"a", false, {}},         {"1.x", false, {}},
      {"99999999999", false, {}},  {"-1", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ApiKey k{42};
    EXPECT_EQ(ApiKey::fromString(c.text, k), c.ok);
    if (c.ok) {
      EXPECT_EQ(k, c.key);
      EXPECT_EQ(k.toString(), c.text);
    } else {
      EXPECT_EQ(k, ApiKey({42}));
    }
  }
}

TEST(ApiObjType, IsOfTypeFollowsTheCatalogue) {
  auto& cat = ApiObjTypeCatalogue::the();
  ASSERT_TRUE(cat.registerType(5001, "test-a", {26}));
  ASSERT_TRUE(cat.registerType(5002, "test-b", {5001, 31}));
  EXPECT_TRUE(ApiObjType(5002).isOfType(26));
  EXPECT_TRUE(ApiObjType(5002).isOfType(31));
  EXPECT_TRUE(ApiObjType(5002).isOfType(5002));
  EXPECT_FALSE(ApiObjType(5001).isOfType(31));
  EXPECT_FALSE(ApiObjType().isOfType(ApiObjType::kNoType));
  // A cycle is refused.
  EXPECT_FALSE(cat.registerType(26, "guarded", {5002}));
  EXPECT_FALSE(ApiObjType(26).isOfType(5002));
}

}  // namespace
