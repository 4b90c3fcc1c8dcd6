/*
 * Keeps three views of the open databases in step: dbs_ owns them, byId_ finds them by identifier
 * and byDocument_ by their document's identity text. Creating a database enters it in all three,
 * closing takes it out again once the hooks have run, and a move to another document changes its
 * key in byDocument_ alone. A reference stores an identifier and looks it up at each use.
 */
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>

#include <algorithm>

#include <kestrelmodel/host/Database/DbDatabase.h>

DbDatabaseMgr& DbDatabaseMgr::the() {
  static DbDatabaseMgr m;
  return m;
}

namespace {
// Never destroyed: hooks may run while other statics end at exit.
std::vector<std::function<void(DbDatabase&)>>& closeHooks() {
  static auto* hooks = new std::vector<std::function<void(DbDatabase&)>>;
  return *hooks;
}
}  // namespace

void DbDatabaseMgr::addCloseHook(std::function<void(DbDatabase&)> hook) { closeHooks().push_back(std::move(hook)); }

DbDatabaseMgr::DbDatabaseMgr() = default;

DbDatabaseMgr::~DbDatabaseMgr() {
  // Ended while its database is still open, because its destructor looks that database up here to
  // count itself off.
  root_.reset();
  // databases() returns a separate list, so closing may erase from dbs_ during the loop.
  for (DbDatabase* db : databases()) closeDatabase(db);
}

DbDatabase* DbDatabaseMgr::createDatabase(const ApiDocumentRef& docIn) {
  ApiDocumentRef doc = docIn;
  if (doc.isNullDocument()) doc.setDocument(DbMemoryDocument());
  std::string ident = doc.document()->identity();
  if (byDocument_.count(ident)) return nullptr;
  // Counted up from 1, as 0 marks a free slot; closing a database does not give its number back.
  uint32_t id = nextId_++;
  auto* db = new DbDatabase(*this, ApiDatabaseId(id), doc);
  dbs_.emplace(id, std::unique_ptr<DbDatabase>(db));
  indexId(id, db);
  byDocument_.emplace(std::move(ident), db);
  return db;
}

DbDatabase* DbDatabaseMgr::databaseOfDocument(const ApiDocumentRef& doc) const {
  if (doc.isNullDocument()) return nullptr;
  auto it = byDocument_.find(doc.document()->identity());
  return it == byDocument_.end() ? nullptr : it->second;
}

DbDatabase* DbDatabaseMgr::openDocument(const ApiDocumentRef& doc) {
  if (doc.isNullDocument()) return nullptr;
  DbDatabase* db = databaseOfDocument(doc);
  return db ? db : createDatabase(doc);
}

namespace {
template <class Slot>
void place(std::vector<Slot>& table, const Slot& slot) {
  const size_t mask = table.size() - 1;
  // In a table of 8, id 9 starts at 9 & 7 = 1 and moves on to slot 2 when id 1 is there.
  size_t i = slot.id & mask;
  while (table[i].id) i = (i + 1) & mask;
  table[i] = slot;
}
}  // namespace

void DbDatabaseMgr::indexId(uint32_t id, DbDatabase* db) {
  // Called with the new database in dbs_ already.
  if (2 * dbs_.size() > byId_.size()) {
    // The fifth open database gives 10 > 8, so 8 slots become 16. Entries are placed anew because
    // their start depends on the table's size.
    std::vector<IdSlot> old = std::move(byId_);
    byId_.assign(2 * old.size(), IdSlot());
    for (const IdSlot& s : old)
      if (s.id) place(byId_, s);
  }
  place(byId_, IdSlot{id, db});
}

void DbDatabaseMgr::unindexId(uint32_t id) {
  const size_t mask = byId_.size() - 1;
  size_t hole = id & mask;
  while (byId_[hole].id != id) {
    if (!byId_[hole].id) return;
    hole = (hole + 1) & mask;
  }
  // Later entries of the run move back into the hole wherever their own
  // start does not lie between the hole and them, so that no look-up stops
  // short on a free slot.
  for (size_t j = (hole + 1) & mask; byId_[j].id; j = (j + 1) & mask) {
    const size_t home = byId_[j].id & mask;
    // Both distances wrap round the table's end. With ids 1, 2 and 9 in slots 1, 2 and 3 of 8,
    // removing 1 leaves 2 in place (0 < 1) and moves 9 to slot 1 (2 >= 2); slot 3 is then freed.
    if (((j - home) & mask) >= ((j - hole) & mask)) {
      byId_[hole] = byId_[j];
      hole = j;
    }
  }
  byId_[hole] = IdSlot();
}

bool DbDatabaseMgr::closeDatabase(DbDatabase* db) {
  // Found by address, never through db: a database closed already has ended.
  auto open = std::find_if(dbs_.begin(), dbs_.end(), [db](const auto& e) { return e.second.get() == db; });
  if (!db || open == dbs_.end()) return false;
  for (auto& hook : closeHooks()) hook(*db);
  // The keys are read from the database itself, so both indexes are cleared before the erase that
  // ends it.
  byDocument_.erase(db->documentRef().document()->identity());
  unindexId(db->id().value);
  dbs_.erase(db->id().value);  // ends the database and all its nodes
  return true;
}

bool DbDatabaseMgr::moveToDocument(DbDatabase* db, const ApiDocumentRef& doc) {
  auto open = std::find_if(dbs_.begin(), dbs_.end(), [db](const auto& e) { return e.second.get() == db; });
  if (!db || open == dbs_.end() || doc.isNullDocument()) return false;
  std::string ident = doc.document()->identity();
  auto holder = byDocument_.find(ident);
  // A database that already holds this identity counts as moved, and its stored document reference
  // stays as it is.
  if (holder != byDocument_.end()) return holder->second == db;
  byDocument_.erase(db->documentRef().document()->identity());
  byDocument_.emplace(std::move(ident), db);
  db->setDocumentRef(doc);
  return true;
}

std::vector<DbDatabase*> DbDatabaseMgr::databases() const {
  std::vector<DbDatabase*> v;
  for (const auto& [id, db] : dbs_) v.push_back(db.get());
  return v;
}

void DbDatabaseMgr::setRootDatabaseRef(DbDatabaseRef* ref) { root_.reset(ref); }

void DbDatabaseMgr::resetRootDatabase() { root_.reset(); }

DbNode* dbNodeNonConstFromApiId(DbDatabaseMgr& mgr, const ApiId& id) {
  DbDatabase* db = mgr.findDatabase(id.databaseId());
  return db ? db->domainKeyToNode(id.key()) : nullptr;
}

DbDatabaseRef::DbDatabaseRef(const ApiDocumentRef& doc, DbDatabaseMgr& mgr, DbInstanceMgr* instanceMgr)
    : doc_(doc), mgr_(mgr), instanceMgr_(instanceMgr) {
  if (DbDatabase* db = mgr.openDocument(doc)) {
    id_ = db->id();
    ++db->refs_;
  }
}

DbDatabaseRef::~DbDatabaseRef() {
  if (DbDatabase* db = database()) --db->refs_;
}

DbDatabase* DbDatabaseRef::database() const { return id_.value ? mgr_.findDatabase(id_) : nullptr; }
