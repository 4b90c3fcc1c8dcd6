// A fixture for the PostgreSQL store: the test cluster's variables (from the
// file the cluster script wrote, named by KV_PG_ENV) put into the
// environment, a model name of the test's own, locations, a connection of
// the test's own for looking at the rows, and reading and saving databases
// of locations as a client does.
#ifndef KV_PG_TESTS_PGFIXTURE_H
#define KV_PG_TESTS_PGFIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <kestrelmodel/pg/KvPgConnection.h>
#include <kestrelmodel/pg/KvPgStore.h>
#include "src/Database/PersistenceFixture.h"

// Reads the cluster's variables into the environment: false, with `why`,
// when KV_PG_ENV names no readable file.
bool pgLoadClusterEnvironment(const std::string& file, std::string& why);

// The model object under `key` (dotted) in `db`, or null.
KvObj* pgObjAt(DbDatabase& db, const std::string& key);
// A new persistent model object named `utf8Name` at the top of `d`.
KvObj* pgAddObj(DbDomain& d, const std::string& utf8Name);

// Reads the model at `location` as a database of its own (KvReadDatabase);
// null when the read failed. Safe in a forked client.
DbDatabase* PgFixture_readModel(const std::string& location);

// The top model objects of `db` as "KEY=NAME" joined by blanks, in key order.
std::string pgTopNames(const DbDatabase& db);

class PgFixture : public PersistenceFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A location of the test cluster (reached through the environment).
  static std::string location(const std::string& model) { return "pg:#" + model; }
  // A model name of this test's own (tests share the cluster).
  const std::string& model() const { return model_; }
  std::string here() const { return location(model_); }

  static ApiDocumentRef pgDocument(const std::string& location);
  // Reads the model at `location` as a database of its own (KvReadDatabase);
  // null when the read failed.
  static DbDatabase* readModel(const std::string& location) { return PgFixture_readModel(location); }
  // Saves `db` to its own document.
  static bool save(DbDatabase& db) { return write(db); }
  // A new database on `location` with `names` as model objects at the top,
  // saved there whole, then closed.
  void makeModel(const std::string& location, const std::vector<std::string>& names);

  // The test's own connection to the cluster, for looking at rows.
  kvpg::PgConnection& sql();
  // "key=version" of each row of the model, in key text order.
  std::vector<std::string> rowVersions(const std::string& model);
  int64_t modelVersion(const std::string& model);
  std::string lastReportCode() const { return apiErr.reports().empty() ? "" : apiErr.reports().back().code; }
  std::string lastReportText() const { return apiErr.reports().empty() ? "" : apiErr.reports().back().detail; }

  static std::string nameOf(const KvObj* o) { return o ? o->displayName().toUtf8().str() : "(none)"; }
  static RWClassicWString wide(const std::string& utf8) {
    return RWClassicWString(RWClassicCString(utf8), RWClassicWString::multiByte);
  }

 private:
  std::string model_;
  std::unique_ptr<kvpg::PgConnection> sql_;
};

#endif
