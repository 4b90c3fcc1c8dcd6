// Keeps the open databases of the process. Finds a node from an ApiId, opens
// the database of a document on first reference, and holds the root
// database's reference. References count uses; a database whose count drops
// to zero stays open (nothing unsaved is thrown away) until closed on purpose.
//
// Not synchronised: one thread at a time.
#ifndef KV_HOST_DATABASE_DBDATABASEMGR_H
#define KV_HOST_DATABASE_DBDATABASEMGR_H

#include <kestrelmodel/host/KvHostExport.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>
#include <kestrelmodel/host/Database/DbDocument.h>

class DbDatabase;
class DbDatabaseRef;
class DbInstanceMgr;
class DbNode;

class KVHOST_API DbDatabaseMgr {
 public:
  static DbDatabaseMgr& the();
  DbDatabaseMgr();
  DbDatabaseMgr(const DbDatabaseMgr&) = delete;
  DbDatabaseMgr& operator=(const DbDatabaseMgr&) = delete;
  // Closes every database still open.
  ~DbDatabaseMgr();

  // A new, empty database on `doc` (a fresh in-memory document when null).
  // Fails (null) when `doc` has a database open already.
  DbDatabase* createDatabase(const ApiDocumentRef& doc = ApiDocumentRef());
  // The open database of `doc`, or null.
  DbDatabase* databaseOfDocument(const ApiDocumentRef& doc) const;
  // The open database of `doc`, made empty when there is none; null for the
  // null document.
  DbDatabase* openDocument(const ApiDocumentRef& doc);
  // The open database of `id`, or null. On every look-up of a node by its
  // identifier: one probe of a small table, mostly.
  DbDatabase* findDatabase(ApiDatabaseId id) const {
    const size_t mask = byId_.size() - 1;
    for (size_t i = id.value & mask;; i = (i + 1) & mask) {
      const IdSlot& s = byId_[i];
      if (s.id == id.value) return s.db;
      if (s.id == 0) return nullptr;
    }
  }
  // Ends `db` and everything in it. Close hooks run first. False when `db`
  // is not one of this manager's.
  bool closeDatabase(DbDatabase* db);
  std::vector<DbDatabase*> databases() const;
  // Makes `doc` the document of `db` (a save under another name): the
  // database is found under `doc` from then on, no longer under its old
  // document. False, changing nothing, when `db` is not one of this
  // manager's, `doc` is the null document, or another database has `doc` open.
  bool moveToDocument(DbDatabase* db, const ApiDocumentRef& doc);

  // Called with each database about to be closed, by any manager (for
  // example to drop undo steps that refer into it). Hooks live for the process.
  static void addCloseHook(std::function<void(DbDatabase&)> hook);

  // The root database's reference; the manager takes it over.
  void setRootDatabaseRef(DbDatabaseRef* ref);
  DbDatabaseRef* rootDatabaseRef() const { return root_.get(); }
  // Ends the root reference (the database itself stays open).
  void resetRootDatabase();

 private:
  // The open databases by identifier, open addressing (linear probing)
  // over a power-of-two table at most half full; identifiers are handed
  // out in order, so they seldom collide. Id 0 marks a free slot: looking
  // it up meets one and gives null.
  struct IdSlot {
    uint32_t id = 0;
    DbDatabase* db = nullptr;
  };
  void indexId(uint32_t id, DbDatabase* db);
  void unindexId(uint32_t id);

  std::vector<IdSlot> byId_ = std::vector<IdSlot>(8);
  std::unordered_map<uint32_t, std::unique_ptr<DbDatabase>> dbs_;
  std::unordered_map<std::string, DbDatabase*> byDocument_;
  std::unique_ptr<DbDatabaseRef> root_;
  uint32_t nextId_ = 1;
};

// The node named by `id` in `mgr`'s databases; null when there is none.
KVHOST_API DbNode* dbNodeNonConstFromApiId(DbDatabaseMgr& mgr, const ApiId& id);

// Holds the database of a document open for as long as it lives.
class KVHOST_API DbDatabaseRef {
 public:
  // Opens (or finds) the database of `doc` in `mgr`. The null document gives
  // a reference that holds no database. The instance manager, when given,
  // is the domain the document is read into (not owned).
  DbDatabaseRef(const ApiDocumentRef& doc, DbDatabaseMgr& mgr, DbInstanceMgr* instanceMgr);
  DbDatabaseRef(const DbDatabaseRef&) = delete;
  DbDatabaseRef& operator=(const DbDatabaseRef&) = delete;
  ~DbDatabaseRef();

  // The database held; null when none (the null document, or closed since).
  DbDatabase* database() const;
  DbInstanceMgr* instanceMgr() const { return instanceMgr_; }
  const ApiDocumentRef& documentRef() const { return doc_; }

 private:
  ApiDocumentRef doc_;
  DbDatabaseMgr& mgr_;
  ApiDatabaseId id_;  // looked up at each use, so a closed database reads as none
  DbInstanceMgr* instanceMgr_;
};

#endif
