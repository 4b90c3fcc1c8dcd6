/*
 * Sends statements over one libpq connection with their parameters in binary, and frees the
 * connection and each result through its owner. A caller connects, gathers values in PgParams,
 * where KvPgArray packs many into one parameter, and passes them to exec; the PgResult it gets
 * back is tested with ok() before it is read. Integers go through one pair of big-endian helpers
 * both ways. A libpq failure is not thrown: it shows in the result, in why() and in the
 * connection's status.
 */
#include <kestrelmodel/pg/KvPgConnection.h>

#include <cstdlib>
#include <cstring>

#include <libpq-fe.h>

namespace kvpg {
namespace {

void putBigEndian(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The cast keeps a byte of 0x80 or more from being sign-extended over those already gathered; 00
// 00 01 02 gives 258.
uint64_t getBigEndian(const char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

unsigned arrayTypeOf(PgType element) {
  switch (element) {
    case PgType::Bytea: return 1001;
    case PgType::Int8: return 1016;
    case PgType::Int4: return 1007;
    case PgType::Text: return 1009;
  }
  return 0;
}

std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

}  // namespace

PgResult& PgResult::operator=(PgResult&& o) noexcept {
  if (this != &o) {
    if (r_) PQclear(r_);
    r_ = o.r_;
    o.r_ = nullptr;
  }
  return *this;
}

PgResult::~PgResult() {
  if (r_) PQclear(r_);
}

bool PgResult::ok() const {
  if (!r_) return false;
  ExecStatusType s = PQresultStatus(r_);
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

int PgResult::rows() const { return r_ ? PQntuples(r_) : 0; }

// The view points into the result and is valid only while that is held. A NULL reads as empty too,
// so only isNull tells the two apart.
std::string_view PgResult::bytes(int row, int col) const {
  return {PQgetvalue(r_, row, col), static_cast<size_t>(PQgetlength(r_, row, col))};
}

int64_t PgResult::int8(int row, int col) const {
  // A NULL has length 0 and so reads as 0, as does a value of another width, such as an int4.
  if (PQgetlength(r_, row, col) != 8) return 0;
  return static_cast<int64_t>(getBigEndian(PQgetvalue(r_, row, col), 8));
}

int32_t PgResult::int4(int row, int col) const {
  if (PQgetlength(r_, row, col) != 4) return 0;
  return static_cast<int32_t>(getBigEndian(PQgetvalue(r_, row, col), 4));
}

bool PgResult::isNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }

uint64_t PgResult::affected() const {
  const char* n = r_ ? PQcmdTuples(r_) : nullptr;
  return n && *n ? std::strtoull(n, nullptr, 10) : 0;
}

std::string PgResult::sqlState() const {
  const char* s = r_ ? PQresultErrorField(r_, PG_DIAG_SQLSTATE) : nullptr;
  return s ? s : "";
}

KvPgArray::KvPgArray(PgType element) : element_(element) {}

void KvPgArray::add(std::string_view bytes) {
  putBigEndian(items_, bytes.size(), 4);
  items_.append(bytes);
  ++count_;
}

void KvPgArray::addInt8(int64_t v) {
  putBigEndian(items_, 8, 4);
  putBigEndian(items_, static_cast<uint64_t>(v), 8);
  ++count_;
}

void KvPgArray::addInt4(int32_t v) {
  putBigEndian(items_, 4, 4);
  putBigEndian(items_, static_cast<uint32_t>(v), 4);
  ++count_;
}

void KvPgArray::addNull() {
  putBigEndian(items_, 0xFFFFFFFFu, 4);  // length -1
  hasNull_ = true;
  ++count_;
}

std::string KvPgArray::finish() const {
  // Dimensions, a null flag, the element type; then each dimension's length
  // and lower bound; then the elements, each behind its length.
  std::string out;
  // The 20 is five header fields of 4 bytes; two int4 items add 2 * (4 + 4), 36 bytes in all.
  out.reserve(20 + items_.size());
  putBigEndian(out, 1, 4);
  putBigEndian(out, hasNull_ ? 1 : 0, 4);
  putBigEndian(out, static_cast<unsigned>(element_), 4);
  putBigEndian(out, count_, 4);
  putBigEndian(out, 1, 4);
  out += items_;
  return out;
}

PgParams& PgParams::add(unsigned type, std::string bytes) {
  values_.push_back(std::move(bytes));
  types_.push_back(type);
  return *this;
}

PgParams& PgParams::int8(int64_t v) {
  std::string b;
  putBigEndian(b, static_cast<uint64_t>(v), 8);
  return add(static_cast<unsigned>(PgType::Int8), std::move(b));
}

PgParams& PgParams::int4(int32_t v) {
  std::string b;
  putBigEndian(b, static_cast<uint32_t>(v), 4);
  return add(static_cast<unsigned>(PgType::Int4), std::move(b));
}

// `element` must be the type the array was made with: it picks the parameter's type, while finish
// writes the array's own into the header.
PgParams& PgParams::array(const KvPgArray& a, PgType element) { return add(arrayTypeOf(element), a.finish()); }

// The pointers lead into values_, so the parameters must stay alive and unchanged while they are
// used. An empty string still gives a non-null pointer, which libpq sends as an empty value, not
// as NULL.
std::vector<const char*> PgParams::values() const {
  std::vector<const char*> v;
  for (const std::string& s : values_) v.push_back(s.data());
  return v;
}

std::vector<int> PgParams::lengths() const {
  std::vector<int> v;
  for (const std::string& s : values_) v.push_back(static_cast<int>(s.size()));
  return v;
}

std::unique_ptr<PgConnection> PgConnection::connect(const std::string& conninfo, std::string& why) {
  const char* keys[] = {"dbname", "client_encoding", "fallback_application_name", nullptr};
  const char* values[] = {conninfo.c_str(), "UTF8", "kestrelmodel", nullptr};
  // The final 1 lets dbname hold a whole connection string. Later keywords win over what it
  // expands to, so the encoding is UTF8 whatever `conninfo` asks for.
  pg_conn* c = PQconnectdbParams(keys, values, 1);
  if (!c) {
    why = "out of memory";
    return nullptr;
  }
  if (PQstatus(c) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish, which is due even
    // after a failed attempt.
    why = trimmed(PQerrorMessage(c));
    PQfinish(c);
    return nullptr;
  }
  // The library prints nothing of its own: the server's notices are dropped.
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  return std::unique_ptr<PgConnection>(new PgConnection(c, conninfo));
}

PgConnection::~PgConnection() { PQfinish(conn_); }

bool PgConnection::alive() const { return PQstatus(conn_) == CONNECTION_OK; }

bool PgConnection::reconnect() {
  PQreset(conn_);
  // The database may have changed while the connection was down, so kvPgEnsureSchema has to run
  // its statements again.
  schemaReady_ = false;
  return alive();
}

// PQexec takes several statements in one string, which kvPgEnsureSchema needs and PQexecParams
// refuses. Its values come back as text, not in the binary form int8 and int4 read.
PgResult PgConnection::exec(const char* sql) { return PgResult(PQexec(conn_, sql)); }

PgResult PgConnection::exec(const char* sql, const PgParams& params) {
  std::vector<const char*> values = params.values();
  std::vector<int> lengths = params.lengths();
  std::vector<int> formats(values.size(), 1);
  static_assert(sizeof(Oid) == sizeof(unsigned));
  return PgResult(PQexecParams(conn_, sql, params.count(), reinterpret_cast<const Oid*>(params.types().data()),
                               values.data(), lengths.data(), formats.data(), 1));
}

// The next statement replaces this text, so it has to be read before, say, a ROLLBACK is run.
std::string PgConnection::why() const { return trimmed(PQerrorMessage(conn_)); }

int PgConnection::backendPid() const { return PQbackendPID(conn_); }

int PgConnection::socket() const { return PQsocket(conn_); }

bool pgConnectionLost(const PgConnection& c) { return !c.alive(); }

}  // namespace kvpg
