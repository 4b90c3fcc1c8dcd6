#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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

// Long keys share their components with the keys they were copied from.
// Keys built along branching paths, whatever they share, behave as the same
// keys made from scratch, and no key changes when another grows, is changed
// in place or ends.
TEST(ApiKey, SharedLongKeysBehaveAsTheirOwn) {
  std::vector<uint32_t> trunk;
  for (uint32_t i = 1; i <= 9; ++i) trunk.push_back(i * 10);
  auto flat = [&](std::vector<uint32_t> tail) {
    std::vector<uint32_t> v = trunk;
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
  };
  ApiKey base;
  for (uint32_t c : trunk) base.push(c);
  // Branches off the same key: one grows in place, the others go elsewhere.
  ApiKey a = base, b = base, c = base, d = base;
  a.push(1).push(2);
  b.push(1).push(3);  // follows a's first step, then branches
  c.push(7);
  d.push(1);  // a's first step again
  auto e = std::make_unique<ApiKey>(a);
  e->push(4).push(5).push(6).push(7).push(8).push(9).push(10).push(11);
  e.reset();  // a key that grew at the end of a's components, gone
  ApiKey f = a;
  f.push(99);
  struct Case {
    const char* name;
    const ApiKey* key;
    std::vector<uint32_t> parts;
  } cases[] = {
      {"base", &base, flat({})},   {"a", &a, flat({1, 2})}, {"b", &b, flat({1, 3})},
      {"c", &c, flat({7})},       {"d", &d, flat({1})},    {"f", &f, flat({1, 2, 99})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ApiKey own;
    own.assign(k.parts.data(), static_cast<uint32_t>(k.parts.size()));
    ASSERT_EQ(k.key->length(), own.length());
    for (uint32_t i = 0; i < own.length(); ++i) EXPECT_EQ((*k.key)[i].value, k.parts[i]) << i;
    EXPECT_EQ(k.key->last().value, k.parts.back());
    EXPECT_EQ(*k.key, own);
    EXPECT_EQ(own, *k.key);
    EXPECT_EQ(k.key->hash(), own.hash());
    EXPECT_EQ(k.key->toString(), own.toString());
    std::vector<uint32_t> out(own.length());
    k.key->copyTo(out.data());
    EXPECT_EQ(out, k.parts);
    EXPECT_TRUE(k.key->isDomainKey(base));
    ApiKey rest = *k.key;
    rest.removeDomainKey(base);
    rest.prepend(base);
    EXPECT_EQ(rest, own);
  }
  EXPECT_NE(a, b);
  EXPECT_TRUE(d < a && a < b && b < c);
  EXPECT_TRUE(a.isDomainKey(d));
  EXPECT_FALSE(b.isDomainKey(a));

  // Changing a shared key in place leaves the others alone.
  ApiKey g = a;
  g.mutableData()[0] = 5;
  EXPECT_EQ(g[0].value, 5u);
  EXPECT_EQ(a[0].value, 10u);
  EXPECT_EQ(base[0].value, 10u);
  g.resize(3);
  EXPECT_EQ(g, ApiKey({5, 20, 30}));
  EXPECT_EQ(a.length(), 11u);
}

// A path built one component at a time, each step's key kept, as a walk
// down a deep chain keeps its identifiers.
TEST(ApiKey, EveryKeyOfALongPathKeepsItsComponents) {
  constexpr uint32_t kLength = 20000;
  std::vector<ApiKey> keys(1);
  for (uint32_t i = 1; i <= kLength; ++i) {
    ApiKey next = keys.back();
    next.push(i);
    keys.push_back(next);
    if (i % 1000 == 0) {
      ApiKey side = keys.back();
      side.push(kLength + i);  // a branch off the path at every thousandth step
      ASSERT_EQ(side.last().value, kLength + i);
    }
  }
  for (uint32_t n : {0u, 1u, 5u, 6u, 12u, 999u, 1000u, 1001u, kLength}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(keys[n].length(), n);
    if (n) {
      EXPECT_EQ(keys[n].last().value, n);
      EXPECT_EQ(keys[n][0].value, 1u);
      EXPECT_EQ(keys[n][n / 2].value, n / 2 + 1);
    }
    EXPECT_TRUE(keys[kLength].isDomainKey(keys[n]));
  }
  keys.erase(keys.begin() + 1, keys.end() - 1);  // ending the keys before it leaves the last whole
  EXPECT_EQ(keys.back()[kLength - 1].value, kLength);
}

TEST(ApiKey, ShortFormOfALongKey) {
  ApiKey k;
  for (uint32_t i = 1; i <= 300; ++i) k.push(i);
  struct Case {
    ApiKey key;
    uint32_t most;
    std::string text;
  } cases[] = {
      {ApiKey(), 12, ""},
      {ApiKey({1, 2, 3}), 12, "1.2.3"},
      {k, 6, "1.2.3 ... 298.299.300 (300 components)"},
      {k, 5, "1.2.3 ... 299.300 (300 components)"},
      {k, 300, k.toString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(c.key.toShortString(c.most), c.text);
  }
  EXPECT_EQ(k.toShortString().find("1.2.3.4.5.6 ... 295.296.297.298.299.300 (300 components)"), 0u);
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
