/*
 * Checks an owning pointer whose copy and assignment pass on the duty to delete while the source
 * goes on pointing. Static counters record live objects and deletions; the fixture zeroes them
 * before a test and expects nothing alive after it, so a missing delete fails even a test that
 * never looks for one.
 */
#include <kestrelmodel/host/RT/RTAutoPtr.h>

#include <gtest/gtest.h>

namespace {

// Counts live objects and deletions, so ownership faults show as numbers.
struct Counted {
  static inline int alive = 0;
  static inline int deleted = 0;
  Counted() { ++alive; }
  // Virtual because a DerivedCounted handed to an RTAutoPtr<Counted> is deleted through its base.
  virtual ~Counted() { --alive; ++deleted; }
};
struct DerivedCounted : Counted {};

class RTAutoPtrTest : public ::testing::Test {
 protected:
  void SetUp() override { Counted::alive = Counted::deleted = 0; }
  // Runs after the body's locals are destroyed, so whatever still counts was never deleted.
  void TearDown() override { EXPECT_EQ(Counted::alive, 0) << "leak"; }
};

TEST_F(RTAutoPtrTest, CopyPassesOwnershipAndLeavesSourcePointing) {
  auto* p = new Counted;
  RTAutoPtr<Counted> a(p);
  {
    RTAutoPtr<Counted> b(a);
    EXPECT_TRUE(b.owns());
    EXPECT_FALSE(a.owns());
    EXPECT_EQ(a.get(), p);  // the source still points, but no longer owns
  }
  EXPECT_EQ(Counted::deleted, 1);
}

TEST_F(RTAutoPtrTest, AssignmentDeletesWhatTargetOwnedFirst) {
  RTAutoPtr<Counted> a(new Counted);
  RTAutoPtr<Counted> b(new Counted);
  b = a;
  // Only b's first object is gone; a's lives on in b.
  EXPECT_EQ(Counted::deleted, 1);
  EXPECT_TRUE(b.owns());
  EXPECT_FALSE(a.owns());
}

TEST_F(RTAutoPtrTest, SelfAssignmentKeepsObject) {
  RTAutoPtr<Counted> a(new Counted);
  auto& alias = a;
  a = alias;
  EXPECT_TRUE(a.owns());
  EXPECT_EQ(Counted::deleted, 0);
}

TEST_F(RTAutoPtrTest, NonOwningNeverDeletes) {
  Counted c;
  { RTAutoPtr<Counted> a(&c, false); RTAutoPtr<Counted> b = a; EXPECT_FALSE(b.owns()); }
  EXPECT_EQ(Counted::deleted, 0);
}

TEST_F(RTAutoPtrTest, ReleaseGivesUpOwnership) {
  RTAutoPtr<Counted> a(new Counted);
  Counted* raw = a.release();
  EXPECT_FALSE(a.owns());
  EXPECT_EQ(a.get(), raw);
  delete raw;
  EXPECT_EQ(Counted::deleted, 1);
}

TEST_F(RTAutoPtrTest, ConvertsFromDerivedAndReturnsByValue) {
  auto make = [] { return RTAutoPtr<DerivedCounted>(new DerivedCounted); };
  RTAutoPtr<Counted> base = make();
  EXPECT_TRUE(base.owns());
  RTAutoPtr<Counted> other;
  other = RTAutoPtr<DerivedCounted>(new DerivedCounted);
  // Both temporaries have ended without deleting, so the two converted objects remain.
  EXPECT_EQ(Counted::alive, 2);
}

TEST_F(RTAutoPtrTest, EmptyOwnsNothing) {
  RTAutoPtr<Counted> a;
  EXPECT_FALSE(a.owns());
  EXPECT_FALSE(a);
  RTAutoPtr<Counted> b(nullptr, true);
  EXPECT_FALSE(b.owns());
}

}  // namespace
