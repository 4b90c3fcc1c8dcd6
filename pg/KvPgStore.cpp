#include <kestrelmodel/pg/KvPgStore.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/DbActions/DbDocumentStore.h>
#include <kestrelmodel/host/DbActions/DbReader.h>
#include <kestrelmodel/host/DbActions/DbWrite.h>
#include <kestrelmodel/host/Idx/IdxOFile.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/pg/KvPgConnection.h>
#include <kestrelmodel/pg/KvPgLocation.h>
#include <kestrelmodel/pg/KvPgSchema.h>

using namespace kvpg;

namespace {

constexpr const char* kSourceFile = "pg/KvPgStore.cpp";
constexpr const char* kKind = "postgresql";
// Rows a statement carries at most: bounds the size of one statement's
// parameters on large saves.
constexpr size_t kRowsPerStatement = 50000;

// A key from the model's top as a string of big-endian 32-bit components:
// byte order is key order, parents before their children (docs: depth
// first), which is the order of the nodes in a file.
using SortKey = std::string;

void appendComponent(SortKey& k, uint32_t c) {
  for (int i = 3; i >= 0; --i) k.push_back(static_cast<char>((c >> (8 * i)) & 0xFF));
}

uint32_t componentAt(const SortKey& k, size_t i) {
  uint32_t c = 0;
  for (size_t b = 0; b < 4; ++b) c = (c << 8) | static_cast<unsigned char>(k[4 * i + b]);
  return c;
}

std::string keyText(const SortKey& k, size_t components) {
  std::string t;
  for (size_t i = 0; i < components; ++i) {
    if (i) t.push_back('.');
    t += std::to_string(componentAt(k, i));
  }
  return t;
}

ApiKey apiKeyOf(const SortKey& k) {
  ApiKey key;
  for (size_t i = 0; i < k.size() / 4; ++i) key.push(ApiProtoKey(componentAt(k, i)));
  return key;
}

// "1.4.2" as a sort key; false for anything else.
bool parseKeyText(std::string_view text, SortKey& out) {
  out.clear();
  uint64_t c = 0;
  bool digits = false;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (!digits || c == 0) return false;
      appendComponent(out, static_cast<uint32_t>(c));
      c = 0;
      digits = false;
    } else if (text[i] >= '0' && text[i] <= '9') {
      c = c * 10 + static_cast<uint64_t>(text[i] - '0');
      if (c > UINT32_MAX) return false;
      digits = true;
    } else {
      return false;
    }
  }
  return !out.empty();
}

// A node as the store last knew it at the server.
struct Known {
  SortKey key;
  uint64_t hash;  // of the entry bytes
  uint32_t size;
  int64_t version;
};

uint64_t hashOf(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

// What one database knows of the model it was read from.
struct Session {
  KvPgLocation location;
  std::unique_ptr<PgConnection> connection;
  int64_t modelId = 0;
  int64_t baseline = 0;      // the model's version that memory matched whole
  std::vector<Known> nodes;  // in key order
};

// By database and document identity. Databases are told apart by address,
// not by identifier (each manager numbers its own from 1): a database's
// sessions go when it is closed, before its address can serve another.
using SessionKey = std::pair<const DbDatabase*, std::string>;
// Never destroyed: the database manager's close hook may still ask for it
// while the process ends.
std::map<SessionKey, Session>& sessions() {
  static auto* all = new std::map<SessionKey, Session>;
  return *all;
}

std::vector<ApiKey>& conflictKeys() {
  static std::vector<ApiKey> keys;
  return keys;
}

// A display name or description as column text: UTF-8, with what a text
// column cannot hold (NUL) given as U+FFFD. The record keeps the exact text.
std::string columnText(const RWClassicWString& s) {
  std::string t = s.toUtf8().str();
  if (t.find('\0') == std::string::npos) return t;
  std::string out;
  for (char c : t) {
    if (c == '\0') out += "\xEF\xBF\xBD";
    else out.push_back(c);
  }
  return out;
}

class Failure {
 public:
  Failure(const char* function, std::string shown) : function_(function), shown_(std::move(shown)) {}
  bool operator()(const char* code, int line, const std::string& what) const {
    apiReport(code, kSourceFile, function_, line, shown_ + ": " + what);
    return false;
  }
  const std::string& shown() const { return shown_; }

 private:
  const char* function_;
  std::string shown_;
};

// A connection that is up, with the tables made: the session's own, made or
// mended as needed.
PgConnection* connectionOf(Session& s, std::string& why) {
  if (s.connection && !s.connection->alive() && !s.connection->reconnect()) {
    why = s.connection->why();
    return nullptr;
  }
  if (!s.connection) {
    s.connection = PgConnection::connect(s.location.connection(), why);
    if (!s.connection) return nullptr;
  }
  if (!kvPgEnsureSchema(*s.connection, why)) return nullptr;
  return s.connection.get();
}

// Begins a transaction; a connection that broke while idle (a server that
// restarted) is mended once first, as nothing has been done yet.
bool kvpgBegin(Session& s, PgConnection*& c, const char* sql, std::string& why) {
  if (c->exec(sql).ok()) return true;
  if (c->alive()) {
    why = c->why();
    return false;
  }
  c = connectionOf(s, why);
  if (!c) return false;
  if (c->exec(sql).ok()) return true;
  why = c->why();
  return false;
}

// The code of a failed statement: the connection lost, or another failure.
const char* failureCode(const PgConnection& c) { return c.alive() ? "DB_STORE_FAILED" : "DB_STORE_UNREACHABLE"; }

// One node to be written: its entry and its key.
struct Row {
  const DbWrite::Entry* entry;
  const SortKey* key;
};

// Column arrays for rows, `withParent` for an insert.
struct Columns {
  KvPgArray key{PgType::Text}, parent{PgType::Text}, type{PgType::Int4}, behaviour{PgType::Int4},
      name{PgType::Text}, description{PgType::Text}, record{PgType::Bytea};
};

void addRow(Columns& cols, const Row& r, std::string_view body) {
  const size_t depth = r.key->size() / 4;
  cols.key.add(keyText(*r.key, depth));
  cols.parent.add(keyText(*r.key, depth - 1));
  const DbNode* node = r.entry->node;
  cols.type.addInt4(static_cast<int32_t>(node->type()));
  cols.behaviour.addInt4(node->getBehavior() ? node->getBehavior()->tag() : 0);
  if (const auto* obj = dynamic_cast<const KvObj*>(node)) {
    cols.name.add(columnText(obj->displayName()));
    cols.description.add(columnText(obj->description()));
  } else {
    cols.name.addNull();
    cols.description.addNull();
  }
  cols.record.add(body.substr(r.entry->begin, r.entry->end - r.entry->begin));
}

bool insertRows(PgConnection& c, int64_t model, int64_t version, const std::vector<Row>& rows, std::string_view body) {
  for (size_t from = 0; from < rows.size(); from += kRowsPerStatement) {
    Columns cols;
    for (size_t i = from; i < std::min(rows.size(), from + kRowsPerStatement); ++i) addRow(cols, rows[i], body);
    PgParams p;
    p.int8(model).int8(version);
    p.array(cols.key, PgType::Text).array(cols.parent, PgType::Text).array(cols.type, PgType::Int4);
    p.array(cols.behaviour, PgType::Int4).array(cols.name, PgType::Text).array(cols.description, PgType::Text);
    p.array(cols.record, PgType::Bytea);
    if (!c.exec("INSERT INTO kestrelmodel_nodes"
                " (model, key, parent_key, node_type, behaviour, display_name, description, record, version)"
                " SELECT $1, u.key, u.parent_key, u.node_type, u.behaviour, u.display_name, u.description, u.record, $2"
                " FROM unnest($3, $4, $5, $6, $7, $8, $9)"
                " AS u(key, parent_key, node_type, behaviour, display_name, description, record)",
                p)
             .ok())
      return false;
  }
  return true;
}

bool updateRows(PgConnection& c, int64_t model, int64_t version, const std::vector<Row>& rows, std::string_view body) {
  for (size_t from = 0; from < rows.size(); from += kRowsPerStatement) {
    Columns cols;
    for (size_t i = from; i < std::min(rows.size(), from + kRowsPerStatement); ++i) addRow(cols, rows[i], body);
    PgParams p;
    p.int8(model).int8(version);
    p.array(cols.key, PgType::Text).array(cols.type, PgType::Int4).array(cols.behaviour, PgType::Int4);
    p.array(cols.name, PgType::Text).array(cols.description, PgType::Text).array(cols.record, PgType::Bytea);
    if (!c.exec("UPDATE kestrelmodel_nodes AS n SET node_type = u.node_type, behaviour = u.behaviour,"
                " display_name = u.display_name, description = u.description, record = u.record, version = $2"
                " FROM unnest($3, $4, $5, $6, $7, $8) AS u(key, node_type, behaviour, display_name, description, record)"
                " WHERE n.model = $1 AND n.key = u.key",
                p)
             .ok())
      return false;
  }
  return true;
}

bool deleteRows(PgConnection& c, int64_t model, const std::vector<const Known*>& gone) {
  for (size_t from = 0; from < gone.size(); from += kRowsPerStatement) {
    KvPgArray keys(PgType::Text);
    for (size_t i = from; i < std::min(gone.size(), from + kRowsPerStatement); ++i)
      keys.add(keyText(gone[i]->key, gone[i]->key.size() / 4));
    PgParams p;
    p.int8(model).array(keys, PgType::Text);
    if (!c.exec("DELETE FROM kestrelmodel_nodes AS n USING unnest($2) AS u(key) WHERE n.model = $1 AND n.key = u.key", p)
             .ok())
      return false;
  }
  return true;
}

bool notifySaved(PgConnection& c, int64_t model, int64_t version, size_t added, size_t changed, size_t removed) {
  std::string payload = std::to_string(model) + " " + std::to_string(version) + " " + std::to_string(added) + " " +
                        std::to_string(changed) + " " + std::to_string(removed);
  PgParams p;
  p.text(kvPgChannel).text(payload);
  return c.exec("SELECT pg_notify($1, $2)", p).ok();
}

// One save's transaction on a session's connection: begun with the
// connection made or mended, taken back with the server's reason reported,
// or finished by stamping the model with its new version, announcing the
// save and committing.
class SaveTransaction {
 public:
  SaveTransaction(Session& s, const Failure& fail) : s_(s), fail_(fail) {}
  bool begin() {
    std::string why;
    c_ = connectionOf(s_, why);
    if (!c_) return fail_("DB_STORE_UNREACHABLE", __LINE__, "cannot reach the server: " + why);
    if (!kvpgBegin(s_, c_, "BEGIN", why)) return fail_(failureCode(*c_), __LINE__, why);
    return true;
  }
  PgConnection& connection() { return *c_; }
  bool abandon(int line) {
    std::string text = c_->why();
    const char* code = failureCode(*c_);
    c_->exec("ROLLBACK");
    return fail_(code, line, text);
  }
  bool finish(int64_t model, int64_t version, size_t added, size_t changed, size_t removed) {
    const DbDatabaseVersion format = DbDatabaseVersion::current();
    PgParams stamp;
    stamp.int8(model).int8(version).int4(format.major).int4(format.minor);
    if (!c_->exec("UPDATE kestrelmodel_models SET version = $2, format_major = $3, format_minor = $4 WHERE id = $1",
                  stamp)
             .ok() ||
        !notifySaved(*c_, model, version, added, changed, removed))
      return abandon(__LINE__);
    if (!c_->exec("COMMIT").ok()) {
      // A connection lost during the commit leaves unknown whether the
      // server kept the save; memory keeps the versions of before, so a
      // later save of those nodes is refused rather than lost.
      if (!c_->alive())
        return fail_("DB_STORE_UNREACHABLE", __LINE__,
                     "the connection broke while the save was committed: whether the server kept it is not known "
                     "(read the model again to see): " + c_->why());
      return fail_("DB_STORE_FAILED", __LINE__, "the save was not committed: " + c_->why());
    }
    return true;
  }

 private:
  Session& s_;
  const Failure& fail_;
  PgConnection* c_ = nullptr;
};

// What memory now holds, as the server has it: each entry with its version
// there (`versions[i]`, or `saved` where that is 0: the entry this save wrote).
void remember(Session& s, const std::vector<SortKey>& keys, const std::string& body,
              const std::vector<DbWrite::Entry>& entries, const std::vector<int64_t>& versions, int64_t saved) {
  std::vector<Known> nodes;
  nodes.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string_view e(body.data() + entries[i].begin, entries[i].end - entries[i].begin);
    int64_t v = i < versions.size() && versions[i] ? versions[i] : saved;
    nodes.push_back(Known{keys[i], hashOf(e), static_cast<uint32_t>(e.size()), v});
  }
  s.nodes = std::move(nodes);
}

class PgStore : public DbDocumentStore {
 public:
  std::string kind() const override { return kKind; }
  bool recognises(std::string_view text) const override { return KvPgLocation::isLocation(text); }
  bool check(std::string_view text, std::string& why) const override {
    KvPgLocation l;
    return KvPgLocation::parse(text, l, why);
  }
  std::string shownName(std::string_view text) const override { return KvPgLocation::shown(text); }

  bool read(DbReader& reader, const DbLocationDocument& doc) override;
  bool write(DbWrite& writer, const DbLocationDocument& doc) override;
  int exists(const DbLocationDocument& doc, std::string& why) override;

 private:
  // `mustCreate`: refuse (writing nothing) when the model exists already.
  bool writeWhole(Session& s, const std::vector<SortKey>& keys, const std::string& body,
                  const std::vector<DbWrite::Entry>& entries, bool keep, bool mustCreate, const Failure& fail);
  bool writeChanges(Session& s, const std::vector<SortKey>& keys, const std::string& body,
                    const std::vector<DbWrite::Entry>& entries, const Failure& fail);
};

bool PgStore::read(DbReader& reader, const DbLocationDocument& doc) {
  const Failure fail("KvPgStore::read", KvPgLocation::shown(doc.location()));
  Session s;
  std::string why;
  if (!KvPgLocation::parse(doc.location(), s.location, why)) return fail("DB_STORE_LOCATION_BAD", __LINE__, why);

  // A database read from its own document becomes a client of the model
  // (its session, made once the read succeeded); a copy into another
  // domain only reads. A read that fails leaves an earlier session of the
  // database as it was: its nodes are still those it read then.
  DbDatabase& db = reader.database();
  const bool own = &reader.domain() == static_cast<DbDomain*>(&db) && db.documentRef() == reader.document();
  const SessionKey id(&db, doc.identity());
  auto earlier = own ? sessions().find(id) : sessions().end();
  if (earlier != sessions().end()) s.connection = std::move(earlier->second.connection);
  auto dropSession = [&] {
    if (earlier != sessions().end() && !earlier->second.connection) earlier->second.connection = std::move(s.connection);
  };

  PgConnection* c = connectionOf(s, why);
  if (!c) {
    dropSession();
    return fail("DB_STORE_UNREACHABLE", __LINE__, "cannot reach the server: " + why);
  }
  if (!kvpgBegin(s, c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", why)) {
    dropSession();
    return fail(failureCode(*c), __LINE__, why);
  }
  PgParams byName;
  byName.text(s.location.model());
  PgResult model =
      c->exec("SELECT id, version, format_major, format_minor FROM kestrelmodel_models WHERE name = $1", byName);
  PgResult rows;
  if (model.ok() && model.rows() == 1) {
    PgParams byId;
    byId.int8(model.int8(0, 0));
    rows = c->exec("SELECT key, record, version FROM kestrelmodel_nodes WHERE model = $1", byId);
  }
  if (!model.ok() || (model.rows() == 1 && !rows.ok())) {
    std::string text = c->why();
    const char* code = failureCode(*c);
    c->exec("ROLLBACK");
    dropSession();
    return fail(code, __LINE__, text);
  }
  c->exec("COMMIT");
  if (model.rows() == 0) {
    dropSession();
    return fail("DB_STORE_NO_MODEL", __LINE__, "the server holds no model of that name");
  }

  // The rows in key order, then the file they make: each node's entry
  // behind its depth.
  struct Read {
    SortKey key;
    int row;
  };
  std::vector<Read> order(static_cast<size_t>(rows.rows()));
  for (int r = 0; r < rows.rows(); ++r) {
    order[r].row = r;
    if (!parseKeyText(rows.bytes(r, 0), order[r].key)) {
      dropSession();
      return fail("DB_FILE_DAMAGED", __LINE__, "a row has the key '" + std::string(rows.bytes(r, 0)) + "', which is no key");
    }
  }
  std::sort(order.begin(), order.end(), [](const Read& a, const Read& b) { return a.key < b.key; });
  IdxOFile file;
  for (const Read& r : order) {
    file.putVarint(r.key.size() / 4);
    std::string_view record = rows.bytes(r.row, 1);
    file.putBytes(record.data(), record.size());
  }
  std::string bytes = file.finish(static_cast<uint16_t>(model.int4(0, 2)), static_cast<uint16_t>(model.int4(0, 3)),
                                  order.size());
  if (!reader.readFromBytes(bytes, fail.shown())) {
    dropSession();
    return false;  // reported by the reader
  }
  if (own) {
    s.modelId = model.int8(0, 0);
    s.baseline = model.int8(0, 1);
    s.nodes.reserve(order.size());
    for (Read& r : order) {
      std::string_view record = rows.bytes(r.row, 1);
      s.nodes.push_back(Known{std::move(r.key), hashOf(record), static_cast<uint32_t>(record.size()),
                              rows.int8(r.row, 2)});
    }
    sessions()[id] = std::move(s);
  }
  return true;
}

bool PgStore::write(DbWrite& writer, const DbLocationDocument& doc) {
  const Failure fail("KvPgStore::write", KvPgLocation::shown(doc.location()));
  KvPgLocation location;
  std::string why;
  if (!KvPgLocation::parse(doc.location(), location, why)) return fail("DB_STORE_LOCATION_BAD", __LINE__, why);

  std::string body;
  std::vector<DbWrite::Entry> entries;
  if (!writer.writeEntries(body, entries)) return false;  // reported by the writer
  // Each node's key from the domain written: the components of the nodes
  // open above it, then its own.
  std::vector<SortKey> keys(entries.size());
  {
    SortKey path;
    for (size_t i = 0; i < entries.size(); ++i) {
      path.resize(4 * (entries[i].depth - 1));
      appendComponent(path, entries[i].node->protoKey().value);
      keys[i] = path;
    }
  }

  DbDatabase& db = writer.database();
  const SessionKey id(&db, doc.identity());
  auto it = sessions().find(id);
  if (it != sessions().end() && it->second.modelId != 0)
    return writeChanges(it->second, keys, body, entries, fail);
  // Never read from there: the model there is replaced whole. The database
  // becomes its client when the document is its own.
  const bool own = db.documentRef() == writer.document();
  Session temp;
  Session& s = own ? sessions()[id] : temp;
  s.location = location;
  bool ok = writeWhole(s, keys, body, entries, own, writer.mode() == DbWrite::Mode::kCreateNew, fail);
  if (!ok && own) sessions().erase(id);
  return ok;
}

bool PgStore::writeWhole(Session& s, const std::vector<SortKey>& keys, const std::string& body,
                         const std::vector<DbWrite::Entry>& entries, bool keep, bool mustCreate,
                         const Failure& fail) {
  conflictKeys().clear();
  SaveTransaction t(s, fail);
  if (!t.begin()) return false;
  PgConnection& c = t.connection();
  const DbDatabaseVersion format = DbDatabaseVersion::current();
  PgParams made;
  made.text(s.location.model()).int4(format.major).int4(format.minor);
  PgResult madeNow = c.exec("INSERT INTO kestrelmodel_models (name, version, format_major, format_minor)"
                            " VALUES ($1, 0, $2, $3) ON CONFLICT (name) DO NOTHING",
                            made);
  if (!madeNow.ok()) return t.abandon(__LINE__);
  if (mustCreate && madeNow.affected() == 0) {
    c.exec("ROLLBACK");
    return fail("DB_FILE_EXISTS", __LINE__, "the server holds a model of that name already; nothing was written");
  }
  PgParams byName;
  byName.text(s.location.model());
  PgResult model = c.exec("SELECT id, version FROM kestrelmodel_models WHERE name = $1 FOR UPDATE", byName);
  if (!model.ok() || model.rows() != 1) return t.abandon(__LINE__);
  const int64_t modelId = model.int8(0, 0);
  const int64_t version = model.int8(0, 1) + 1;
  PgParams byId;
  byId.int8(modelId);
  PgResult removed = c.exec("DELETE FROM kestrelmodel_nodes WHERE model = $1", byId);
  if (!removed.ok()) return t.abandon(__LINE__);
  std::vector<Row> rows(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) rows[i] = Row{&entries[i], &keys[i]};
  if (!insertRows(c, modelId, version, rows, body)) return t.abandon(__LINE__);
  if (!t.finish(modelId, version, rows.size(), 0, removed.affected())) return false;

  if (keep) {
    s.modelId = modelId;
    s.baseline = version;
    remember(s, keys, body, entries, {}, version);
  }
  return true;
}

bool PgStore::writeChanges(Session& s, const std::vector<SortKey>& keys, const std::string& body,
                           const std::vector<DbWrite::Entry>& entries, const Failure& fail) {
  // What changed since the model was read or saved: both lists are in key
  // order, so one walk pairs them.
  std::vector<Row> added, changed;
  std::vector<const Known*> changedWas, removed;
  std::vector<int64_t> versions(entries.size(), 0);  // each entry's version after the save; 0: the new one
  size_t k = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    while (k < s.nodes.size() && s.nodes[k].key < keys[i]) removed.push_back(&s.nodes[k++]);
    std::string_view e(body.data() + entries[i].begin, entries[i].end - entries[i].begin);
    if (k < s.nodes.size() && s.nodes[k].key == keys[i]) {
      const Known& was = s.nodes[k++];
      if (was.size == e.size() && was.hash == hashOf(e)) {
        versions[i] = was.version;
        continue;
      }
      changed.push_back(Row{&entries[i], &keys[i]});
      changedWas.push_back(&was);
    } else {
      added.push_back(Row{&entries[i], &keys[i]});
    }
  }
  while (k < s.nodes.size()) removed.push_back(&s.nodes[k++]);
  conflictKeys().clear();
  if (added.empty() && changed.empty() && removed.empty()) return true;

  SaveTransaction t(s, fail);
  if (!t.begin()) return false;
  PgConnection* c = &t.connection();
  auto abandon = [&](int line) { return t.abandon(line); };

  // Saves of one model take turns on its row; then the versions of the
  // touched nodes say whether another client changed them since.
  PgParams byId;
  byId.int8(s.modelId);
  PgResult model = c->exec("SELECT version FROM kestrelmodel_models WHERE id = $1 FOR UPDATE", byId);
  if (!model.ok()) return abandon(__LINE__);
  if (model.rows() == 0) {
    c->exec("ROLLBACK");
    return fail("DB_STORE_CONFLICT", __LINE__, "the model was removed at the server since it was read; nothing was written");
  }
  const int64_t before = model.int8(0, 0);
  const int64_t version = before + 1;

  // The versions at the server of every node the save touches, and of the
  // parents that new nodes go into.
  std::unordered_map<std::string, int> mine;  // key text -> 1 added, 2 changed, 3 removed
  for (const Row& r : added) mine.emplace(keyText(*r.key, r.key->size() / 4), 1);
  for (const Row& r : changed) mine.emplace(keyText(*r.key, r.key->size() / 4), 2);
  for (const Known* r : removed) mine.emplace(keyText(r->key, r->key.size() / 4), 3);
  KvPgArray touched(PgType::Text), gone(PgType::Text);
  for (const auto& [key, how] : mine) {
    touched.add(key);
    if (how == 3) gone.add(key);
  }
  for (const Row& r : added) {
    std::string parent = keyText(*r.key, r.key->size() / 4 - 1);
    if (!parent.empty() && !mine.count(parent)) touched.add(parent);
  }
  PgParams ask;
  ask.int8(s.modelId).array(touched, PgType::Text);
  PgResult now = c->exec("SELECT n.key, n.version FROM kestrelmodel_nodes AS n JOIN unnest($2) AS u(key)"
                         " ON n.key = u.key WHERE n.model = $1",
                         ask);
  if (!now.ok()) return abandon(__LINE__);
  std::unordered_map<std::string_view, int64_t> atServer;
  for (int r = 0; r < now.rows(); ++r) atServer.emplace(now.bytes(r, 0), now.int8(r, 1));
  auto versionAt = [&](const std::string& keyText) -> int64_t {
    auto found = atServer.find(keyText);
    return found == atServer.end() ? -1 : found->second;
  };

  std::vector<SortKey> conflicts;
  for (const Row& r : added) {
    // Another client made a node with that key, or removed the domain the
    // new node goes into.
    std::string parent = keyText(*r.key, r.key->size() / 4 - 1);
    if (versionAt(keyText(*r.key, r.key->size() / 4)) != -1 ||
        (!parent.empty() && !mine.count(parent) && versionAt(parent) == -1))
      conflicts.push_back(*r.key);
  }
  for (size_t i = 0; i < changed.size(); ++i)
    if (versionAt(keyText(*changed[i].key, changed[i].key->size() / 4)) != changedWas[i]->version)
      conflicts.push_back(*changed[i].key);
  for (const Known* r : removed) {
    // Removed by another client as well: what both wanted.
    int64_t v = versionAt(keyText(r->key, r->key.size() / 4));
    if (v != -1 && v != r->version) conflicts.push_back(r->key);
  }
  if (!removed.empty()) {
    // Nodes another client put below a removed domain would be left without
    // a parent.
    PgParams below;
    below.int8(s.modelId).array(gone, PgType::Text);
    PgResult under = c->exec("SELECT n.key FROM kestrelmodel_nodes AS n JOIN unnest($2) AS u(key)"
                             " ON n.key >= u.key || '.' AND n.key < u.key || '/' WHERE n.model = $1",
                             below);
    if (!under.ok()) return abandon(__LINE__);
    SortKey k;
    for (int r = 0; r < under.rows(); ++r)
      if (!mine.count(std::string(under.bytes(r, 0))) && parseKeyText(under.bytes(r, 0), k)) conflicts.push_back(k);
  }
  if (!conflicts.empty()) {
    c->exec("ROLLBACK");
    std::sort(conflicts.begin(), conflicts.end());
    conflicts.erase(std::unique(conflicts.begin(), conflicts.end()), conflicts.end());
    std::string list;
    for (size_t i = 0; i < conflicts.size(); ++i) {
      conflictKeys().push_back(apiKeyOf(conflicts[i]));
      if (i < 20) list += (i ? ", " : "") + keyText(conflicts[i], conflicts[i].size() / 4);
    }
    if (conflicts.size() > 20) list += " and " + std::to_string(conflicts.size() - 20) + " more";
    return fail("DB_STORE_CONFLICT", __LINE__,
                "another client changed " + std::string(conflicts.size() == 1 ? "the node " : "the nodes ") + list +
                    " since this model was read; nothing was written (read the model again and redo the change)");
  }

  if (!deleteRows(*c, s.modelId, removed) || !updateRows(*c, s.modelId, version, changed, body) ||
      !insertRows(*c, s.modelId, version, added, body))
    return abandon(__LINE__);
  if (!t.finish(s.modelId, version, added.size(), changed.size(), removed.size())) return false;

  // Memory now matches the server for every node it holds.
  remember(s, keys, body, entries, versions, version);
  if (before == s.baseline) s.baseline = version;  // no other client saved in between
  return true;
}

int PgStore::exists(const DbLocationDocument& doc, std::string& why) {
  Session s;
  if (!KvPgLocation::parse(doc.location(), s.location, why)) return -1;
  PgConnection* c = connectionOf(s, why);
  if (!c) return -1;
  PgParams byName;
  byName.text(s.location.model());
  PgResult r = c->exec("SELECT 1 FROM kestrelmodel_models WHERE name = $1", byName);
  if (!r.ok()) {
    why = c->why();
    return -1;
  }
  return r.rows() > 0 ? 1 : 0;
}

// The session of `db`: the one of its own document, else any.
Session* sessionOf(const DbDatabase& db) {
  const ApiDocumentRef& own = db.documentRef();
  std::string identity = own.document() ? own.document()->identity() : std::string();
  auto it = sessions().find(SessionKey(&db, identity));
  if (it != sessions().end() && it->second.modelId) return &it->second;
  for (auto& [key, s] : sessions())
    if (key.first == &db && s.modelId) return &s;
  return nullptr;
}

}  // namespace

bool kvPgInit() {
  static bool done = false;
  if (done) return true;
  done = true;
  DbDatabaseMgr::addCloseHook([](DbDatabase& db) {
    for (auto it = sessions().begin(); it != sessions().end();)
      it = it->first.first == &db ? sessions().erase(it) : std::next(it);
  });
  return dbAddDocumentStore(std::make_unique<PgStore>());
}

bool kvPgDocument(const std::string& text, ApiDocumentRef& doc, std::string& why) {
  KvPgLocation l;
  if (!KvPgLocation::parse(text, l, why)) return false;
  doc.setDocument(DbLocationDocument(kKind, text));
  return true;
}

int KvPgStore::changedSinceRead(const DbDatabase& db, std::string& why) {
  Session* s = sessionOf(db);
  if (!s) {
    why = "the database was not read from a PostgreSQL location";
    return -1;
  }
  PgConnection* c = connectionOf(*s, why);
  if (!c) return -1;
  PgParams byId;
  byId.int8(s->modelId);
  PgResult r = c->exec("SELECT version FROM kestrelmodel_models WHERE id = $1", byId);
  if (!r.ok() && !c->alive() && (c = connectionOf(*s, why)))  // a server that restarted meanwhile
    r = c->exec("SELECT version FROM kestrelmodel_models WHERE id = $1", byId);
  if (!r.ok()) {
    why = c ? c->why() : why;
    return -1;
  }
  return r.rows() == 0 || r.int8(0, 0) != s->baseline ? 1 : 0;
}

int64_t KvPgStore::knownVersion(const DbDatabase& db) {
  Session* s = sessionOf(db);
  return s ? s->baseline : -1;
}

const std::vector<ApiKey>& KvPgStore::lastConflict() { return conflictKeys(); }

bool KvPgStore::findByName(const std::string& location, const std::string& name, std::vector<ApiKey>& keys,
                           std::string& why) {
  keys.clear();
  Session s;
  if (!KvPgLocation::parse(location, s.location, why)) return false;
  PgConnection* c = connectionOf(s, why);
  if (!c) return false;
  PgParams p;
  p.text(s.location.model()).text(name);
  PgResult r = c->exec("SELECT n.key FROM kestrelmodel_nodes AS n JOIN kestrelmodel_models AS m ON m.id = n.model"
                       " WHERE m.name = $1 AND n.display_name = $2",
                       p);
  if (!r.ok()) {
    why = c->why();
    return false;
  }
  std::vector<SortKey> found(static_cast<size_t>(r.rows()));
  for (int i = 0; i < r.rows(); ++i)
    if (!parseKeyText(r.bytes(i, 0), found[i])) {
      why = "a row has the key '" + std::string(r.bytes(i, 0)) + "', which is no key";
      return false;
    }
  std::sort(found.begin(), found.end());
  for (const SortKey& k : found) keys.push_back(apiKeyOf(k));
  return true;
}
