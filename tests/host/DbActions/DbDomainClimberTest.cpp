/*
 * Tests climbing from a node through the domains above it, up to the database. A recorder logs
 * every init, action and condition call, which pins down both their order and the domain where the
 * climb ends. A second climber, built on the attribute base, counts levels instead and shows that
 * each climb starts its count afresh.
 */
#include <kestrelmodel/host/DbActions/DbDomainClimber.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbDomainBaseAttrClimber.h>

namespace {

// Records every call, naming the domains; stops at the domain named `stopAt`.
class RecordingClimber : public DbDomainClimber<const DbDomain> {
 public:
  RecordingClimber(std::map<const DbDomain*, std::string> names, std::string stopAt)
      : names_(std::move(names)), stopAt_(std::move(stopAt)) {}
  void init(const DbDomain& d) override { calls.push_back("init " + names_.at(&d)); }
  // Logs before it compares, so the domain that stops the climb is in the record too. `at` throws
  // for a domain without a name, which fails the test.
  bool condition(const DbDomain& d) override {
    calls.push_back("condition " + names_.at(&d));
    return names_.at(&d) == stopAt_;
  }
  void action(const DbDomain& d) override { calls.push_back("action " + names_.at(&d)); }
  std::vector<std::string> calls;

 private:
  std::map<const DbDomain*, std::string> names_;
  std::string stopAt_;
};

// db > d1 > d2 > obj.
class DbDomainClimberTest : public ::testing::Test {
 protected:
  DbDomain* addDomain(DbDomain& in) {
    auto* d = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
    EXPECT_TRUE(in.addChild(d));
    return d;
  }
  RecordingClimber recorder(const char* stopAt) const { return RecordingClimber({{db, "db"}, {d1, "d1"}, {d2, "d2"}}, stopAt); }

  DbDatabaseMgr mgr;
  // Members are initialised in the order they are declared, and each of these uses the one before
  // it, so `mgr`, `db`, `d1`, `d2` and `obj` must keep this order.
  DbDatabase* db = mgr.createDatabase();
  DbDomain* d1 = addDomain(*db);
  DbDomain* d2 = addDomain(*d1);
  DbNode* obj = [this] {
    DbNode* o = DbNodeFactory::the().create(DbNode::kObjType);
    EXPECT_TRUE(d2->addChild(o));
    return o;
  }();
};

// init comes once, for the owning domain; then each level gets its action before its condition, so
// the stopping domain has been acted on as well. "none" names no domain: the calls equal those of
// "db", but the climb runs out at the top and returns false.
TEST_F(DbDomainClimberTest, ClimbsFromTheOwningDomainUpAndStopsWhereTheConditionHolds) {
  struct Case {
    const char* stopAt;
    bool result;
    std::vector<std::string> calls;
  } cases[] = {
      {"d2", true, {"init d2", "action d2", "condition d2"}},
      {"db", true, {"init d2", "action d2", "condition d2", "action d1", "condition d1", "action db", "condition db"}},
      {"none", false, {"init d2", "action d2", "condition d2", "action d1", "condition d1", "action db", "condition db"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopAt);
    RecordingClimber climber = recorder(c.stopAt);
    EXPECT_EQ(climber.climb(*obj), c.result);
    EXPECT_EQ(climber.calls, c.calls);
  }
}

TEST_F(DbDomainClimberTest, ANodeWithoutADomainClimbsNowhere) {
  RecordingClimber climber = recorder("db");
  // The database has no domain above it, so not even init is called.
  EXPECT_FALSE(climber.climb(*db));
  EXPECT_TRUE(climber.calls.empty());
}

// Counts the domains, as attribute climbers do.
class CountingClimber : public DbDomainBaseAttrClimber {
 public:
  explicit CountingClimber(const DbNode& n) : DbDomainBaseAttrClimber(n) {}
  void action(const DbDomain&) override { countLevel(); }
  const DbNode& climbedNode() const { return node(); }
};

TEST_F(DbDomainClimberTest, TheAttributeBaseCountsEveryDomainAndClimbsToTheTop) {
  CountingClimber c(*obj);
  EXPECT_EQ(c.level(), 0);
  EXPECT_EQ(&c.climbedNode(), obj);
  EXPECT_FALSE(c.climb(*obj)) << "the base's condition never stops";
  // The three are d2, d1 and db; the object itself is not counted.
  EXPECT_EQ(c.level(), 3);
  EXPECT_FALSE(c.climb(*obj));
  EXPECT_EQ(c.level(), 3) << "init starts the count again";
  CountingClimber copy(c);
  EXPECT_EQ(copy.level(), 3);
  EXPECT_FALSE(c.condition(*db));
  c.init(*d1);
  EXPECT_EQ(c.level(), 0);
}

}  // namespace
