/*
 * Checks that executing the reset action takes the root reference out of the process-wide manager
 * while the database itself stays open.
 */
#include <kestrelmodel/host/DbActions/DbDatabaseResetRootDatabase.h>

#include <gtest/gtest.h>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>

namespace {

TEST(DbDatabaseResetRootDatabaseTest, EndsTheProcessManagersRootReference) {
  DbDatabaseMgr& mgr = DbDatabaseMgr::the();
  DbDatabase* db = mgr.createDatabase();
  ASSERT_NE(db, nullptr);
  // The count of 1 below comes from this reference alone, so its fall to 0 shows that the reset
  // ended it.
  mgr.setRootDatabaseRef(new DbDatabaseRef(db->documentRef(), mgr, nullptr));
  EXPECT_EQ(db->referenceCount(), 1);

  DbDatabaseResetRootDatabase reset;
  EXPECT_TRUE(reset.execute());
  EXPECT_EQ(mgr.rootDatabaseRef(), nullptr);
  EXPECT_EQ(db->referenceCount(), 0);
  EXPECT_EQ(mgr.findDatabase(db->id()), db) << "the database stays open";
  EXPECT_TRUE(DbDatabaseResetRootDatabase().execute()) << "nothing to reset is no failure";
  mgr.closeDatabase(db);
}

}  // namespace
