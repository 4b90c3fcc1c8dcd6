#include <kestrelmodel/pg/KvPgSchema.h>

#include <kestrelmodel/pg/KvPgConnection.h>

namespace kvpg {
namespace {

// One statement string of constant text: no value of anyone's in it.
constexpr const char* kSchema =
    "BEGIN;"
    "SET LOCAL client_min_messages = warning;"  // no notice of tables made already
    // Clients that start together would race to make the tables: the first
    // makes them, the others wait and find them made.
    "SELECT pg_advisory_xact_lock(7317804514961223);"
    "CREATE TABLE IF NOT EXISTS kestrelmodel_models ("
    " id bigserial PRIMARY KEY,"
    " name text NOT NULL UNIQUE,"
    " version bigint NOT NULL,"
    " format_major integer NOT NULL,"
    " format_minor integer NOT NULL);"
    "CREATE TABLE IF NOT EXISTS kestrelmodel_nodes ("
    " model bigint NOT NULL REFERENCES kestrelmodel_models (id) ON DELETE CASCADE,"
    // Keys compare byte by byte, so the keys below a domain's key K are
    // exactly those from 'K.' up to 'K/' ('/' follows '.').
    " key text COLLATE \"C\" NOT NULL,"
    " parent_key text COLLATE \"C\" NOT NULL,"
    " node_type integer NOT NULL,"
    " behaviour integer NOT NULL,"
    // Compared byte by byte too: the name index serves equality, and needs
    // no locale's collation to build.
    " display_name text COLLATE \"C\","
    " description text,"
    " record bytea NOT NULL,"
    " version bigint NOT NULL,"
    " PRIMARY KEY (model, key));"
    "CREATE INDEX IF NOT EXISTS kestrelmodel_nodes_by_name ON kestrelmodel_nodes (model, display_name);"
    "COMMIT;";

}  // namespace

bool kvPgEnsureSchema(PgConnection& c, std::string& why) {
  if (c.schemaReady()) return true;
  if (!c.exec(kSchema).ok()) {
    why = "the store's tables cannot be made: " + c.why();
    c.exec("ROLLBACK");
    return false;
  }
  c.setSchemaReady();
  return true;
}

}  // namespace kvpg
