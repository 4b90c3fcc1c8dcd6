// A thin owner of one libpq connection, for the store's own use: statements
// run with every value passed as a parameter in binary form (never spliced
// into the SQL text), results owned, errors as text. Arrays of parameters
// (KvPgArray) carry many rows in one statement.
//
// One thread at a time per connection.
#ifndef KV_PG_KVPGCONNECTION_H
#define KV_PG_KVPGCONNECTION_H

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <kestrelmodel/pg/KvPgExport.h>

struct pg_conn;
struct pg_result;

namespace kvpg {

// Type identifiers of the server's built-in types used here.
enum class PgType : unsigned { Bytea = 17, Int8 = 20, Int4 = 23, Text = 25 };

// An owned result.
class KVPG_API PgResult {
 public:
  PgResult() = default;
  explicit PgResult(pg_result* r) : r_(r) {}
  PgResult(PgResult&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  PgResult& operator=(PgResult&& o) noexcept;
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;
  ~PgResult();

  // Whether the statement succeeded (with or without rows).
  bool ok() const;
  int rows() const;
  // Binary values of row `row`, column `col`.
  std::string_view bytes(int row, int col) const;
  int64_t int8(int row, int col) const;
  int32_t int4(int row, int col) const;
  bool isNull(int row, int col) const;
  // The rows a command changed (INSERT, UPDATE, DELETE).
  uint64_t affected() const;
  // The server's error code (SQLSTATE), empty when none.
  std::string sqlState() const;

 private:
  pg_result* r_ = nullptr;
};

// A binary one-dimensional array parameter of one element type.
class KVPG_API KvPgArray {
 public:
  explicit KvPgArray(PgType element);
  void add(std::string_view bytes);
  void addInt8(int64_t v);
  void addInt4(int32_t v);
  void addNull();
  size_t size() const { return count_; }
  // The array in the server's binary form.
  std::string finish() const;

 private:
  PgType element_;
  size_t count_ = 0;
  bool hasNull_ = false;
  std::string items_;
};

// The parameters of one statement, kept until it ran.
class KVPG_API PgParams {
 public:
  PgParams& text(std::string_view v) { return add(static_cast<unsigned>(PgType::Text), std::string(v)); }
  PgParams& bytea(std::string_view v) { return add(static_cast<unsigned>(PgType::Bytea), std::string(v)); }
  PgParams& int8(int64_t v);
  PgParams& int4(int32_t v);
  // An array of `element`s, typed as that element's array type.
  PgParams& array(const KvPgArray& a, PgType element);

  int count() const { return static_cast<int>(values_.size()); }
  const std::vector<unsigned>& types() const { return types_; }
  std::vector<const char*> values() const;
  std::vector<int> lengths() const;

 private:
  PgParams& add(unsigned type, std::string bytes);
  std::deque<std::string> values_;
  std::vector<unsigned> types_;
};

class KVPG_API PgConnection {
 public:
  // Connects with libpq's connection string `conninfo` (a URI, keyword/value
  // pairs, or empty for libpq's environment and defaults); the client
  // encoding is UTF-8. Null, with `why`, when the server cannot be reached.
  static std::unique_ptr<PgConnection> connect(const std::string& conninfo, std::string& why);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Whether the connection is still up as far as libpq knows.
  bool alive() const;
  // Connects again after the connection broke; false, with why(), when the
  // server is still out of reach.
  bool reconnect();

  // Runs one statement without parameters (constant SQL text only).
  PgResult exec(const char* sql);
  // Runs `sql` with `params`; results in binary.
  PgResult exec(const char* sql, const PgParams& params);
  // The text of the last failure (libpq's, trimmed), for reports.
  std::string why() const;
  // The connection string it was made with.
  const std::string& conninfo() const { return conninfo_; }
  // The server process serving this connection.
  int backendPid() const;
  // The socket, for waiting on notifications.
  int socket() const;
  pg_conn* raw() const { return conn_; }
  // Whether this connection has seen the store's tables made (kvPgEnsureSchema).
  bool schemaReady() const { return schemaReady_; }
  void setSchemaReady() { schemaReady_ = true; }

 private:
  explicit PgConnection(pg_conn* c, std::string conninfo) : conn_(c), conninfo_(std::move(conninfo)) {}
  pg_conn* conn_;
  std::string conninfo_;
  bool schemaReady_ = false;
};

// Whether a failed statement failed because the connection is gone.
KVPG_API bool pgConnectionLost(const PgConnection& c);

}  // namespace kvpg

#endif
