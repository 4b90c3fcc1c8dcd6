/*
 * Checks the value collections for what callers rely on: a dictionary insert under a known key
 * replaces the value, and list and vector inserts append instead of sorting.
 */
#include <kestrelmodel/host/RW/RWCollections.h>

#include <gtest/gtest.h>

namespace {

unsigned hashInt(const int& k) { return static_cast<unsigned>(k); }

TEST(RWCollections, HashDictionaryFindsAndReplaces) {
  RWClassicTValHashDictionary<int, int> d(hashInt, 64);
  for (int i = 0; i < 1000; ++i) d.insertKeyAndValue(i, i * 2);
  d.insertKeyAndValue(7, -1);
  int v = 0;
  EXPECT_TRUE(d.findValue(7, v));
  EXPECT_EQ(v, -1);
  EXPECT_TRUE(d.findValue(999, v));
  EXPECT_EQ(v, 1998);
  EXPECT_FALSE(d.findValue(1000, v));
  // The second insert of key 7 overwrote 14 with -1 and added no entry, so 1000 remain.
  EXPECT_EQ(d.entries(), 1000u);
}

TEST(RWCollections, SlistAppendsInOrder) {
  RWClassicTValSlist<int> l;
  l.insert(1);
  l.insert(2);
  l.prepend(0);
  l.insert(3);
  std::vector<int> seen(l.begin(), l.end());
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(l.entries(), 4u);
}

TEST(RWCollections, OrderedVectorInsertAppends) {
  RWClassicTValOrderedVector<int> v;
  v.insert(3);
  v.insert(1);
  ASSERT_EQ(v.length(), 2u);
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[1], 1);
  v.clear();
  EXPECT_TRUE(v.isEmpty());
}

}  // namespace
