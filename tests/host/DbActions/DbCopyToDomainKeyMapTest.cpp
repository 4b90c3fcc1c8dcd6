#include <kestrelmodel/host/DbActions/DbCopyToDomainKeyMap.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

unsigned protoKeyHash(const ApiProtoKey& k) { return k.value; }

// The map against a std::map doing the same, after every step: what it finds,
// what it holds, and how many.
class KeyMapModel {
 public:
  void insert(uint32_t k, const ApiKey& v) {
    map.insertKeyAndValue(k, v);
    model[k] = v;
  }
  void insertUnder(const ApiKey& prefix, const std::vector<uint32_t>& from, uint32_t first) {
    map.insertUnder(prefix, from.data(), from.size(), first);
    for (size_t i = 0; i < from.size(); ++i) {
      ApiKey v = prefix;
      v.push(first + static_cast<uint32_t>(i));
      model[from[i]] = v;
    }
  }
  void remove(uint32_t k) { EXPECT_EQ(map.remove(k), model.erase(k) == 1) << k; }
  // Every key of the model, and `probes` besides.
  void check(const std::vector<uint32_t>& probes) const {
    ASSERT_EQ(map.entries(), model.size());
    for (const auto& [k, v] : model) {
      ApiKey found;
      ASSERT_TRUE(map.findValue(k, found)) << k;
      EXPECT_EQ(found, v) << k;
      EXPECT_TRUE(map.contains(k)) << k;
    }
    for (uint32_t k : probes) {
      ApiKey found;
      EXPECT_EQ(map.findValue(k, found), model.count(k) == 1) << k;
      EXPECT_EQ(map.contains(k), model.count(k) == 1) << k;
    }
  }

  DbCopyToDomainKeyMap map{protoKeyHash, 64};
  std::map<uint32_t, ApiKey> model;
};

// A copy's run of top components, mapped under one prefix, then changed
// entry by entry: overwritten (under another prefix, by a value that ends in
// 0, by the empty key, by a long key), removed, joined by keys far away and
// by keys just outside the run, which then grows to take them in.
TEST(DbCopyToDomainKeyMap, RunFromACopyThenChangedEntryByEntry) {
  KeyMapModel m;
  std::vector<uint32_t> from;
  for (uint32_t c = 1; c <= 1000; ++c)
    if (c % 7) from.push_back(c);  // a few gaps, as deleted nodes leave
  m.insertUnder(ApiKey({4, 2}), from, 11);
  m.check({0, 7, 1000, 1001, 5000});
  m.insert(3, ApiKey({9}));
  m.insert(5, ApiKey({4, 0}));
  m.insert(6, ApiKey());
  m.insert(8, ApiKey({1, 2, 3, 4, 5, 6, 7}));
  m.insert(7, ApiKey({4, 2, 99}));    // a gap filled
  m.insert(4000000000u, ApiKey({1}));  // far away: kept apart
  m.insert(0, ApiKey({2}));
  m.remove(2);
  m.remove(8);
  m.remove(4000000000u);
  m.remove(123456);
  m.check({2, 8, 4000000000u, 123456});
  for (uint32_t c = 1001; c <= 1500; ++c) m.insert(c, ApiKey({4, 2, c}));  // the run grows past its end
  m.check({1501, 3000});
}

// Keys arriving one by one, each way the dense part may grow or refuse to,
// with more distinct prefixes than it keeps: rising, falling, scattered,
// around the last component, and random steps mixing them.
TEST(DbCopyToDomainKeyMap, KeysOneByOneInEveryOrder) {
  struct Case {
    const char* what;
    uint32_t (*key)(uint32_t i, std::mt19937& random);
  };
  const Case cases[] = {
      {"rising", [](uint32_t i, std::mt19937&) { return 100 + i; }},
      {"falling", [](uint32_t i, std::mt19937&) { return 5000 - i; }},
      {"scattered", [](uint32_t i, std::mt19937&) { return i * 2654435761u; }},
      {"at the top of the range", [](uint32_t i, std::mt19937&) { return UINT32_MAX - (i % 300); }},
      {"dense and far mixed",
       [](uint32_t, std::mt19937& r) { return static_cast<uint32_t>(r() % 4 ? r() % 3000 : r()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 random(12345);
    KeyMapModel m;
    std::vector<uint32_t> probes;
    for (uint32_t i = 0; i < 3000; ++i) {
      const uint32_t k = c.key(i, random);
      probes.push_back(k + 1);
      if (random() % 5 == 0) {
        m.remove(k);
      } else {
        const uint32_t prefix = random() % 20;  // more prefixes than the dense part keeps
        m.insert(k, ApiKey({prefix, static_cast<uint32_t>(random() % 3)}));
      }
    }
    m.check(probes);
    m.map.clear();
    m.model.clear();
    m.check(probes);
  }
}

}  // namespace
