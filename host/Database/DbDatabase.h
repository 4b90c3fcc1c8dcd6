// A database: the root domain of one document's contents. It owns every node
// below it, keeps its identifier, its display-name index, its document and
// the version of the file it was read from. Made and ended by the database
// manager only.
#ifndef KV_HOST_DATABASE_DBDATABASE_H
#define KV_HOST_DATABASE_DBDATABASE_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cstdint>
#include <string>

#include <kestrelmodel/host/Database/DbDatabaseVersion.h>
#include <kestrelmodel/host/Database/DbDisplayNamesToNodeListsMap.h>
#include <kestrelmodel/host/Database/DbDomain.h>
#include <kestrelmodel/host/Database/DbNodeArena.h>

// The file a database was last read from or written to, as it was then:
// which file it was (not only its name: a file put in its place by another
// process is another file) and the content generation its trailer held.
// A writer compares it with the file at the path before replacing it.
struct DbFileState {
  std::string path;  // empty: no file known
  uint64_t device = 0, inode = 0;
  uint64_t generation = 0;
  bool known() const { return !path.empty(); }
};

class KVHOST_API DbDatabase : public DbDomain {
 public:
  ~DbDatabase() override;

  Type type() const override { return kDatabaseType; }
  DbDatabaseMgr& databaseMgr() override { return *mgr_; }
  const DbDatabaseMgr& databaseMgr() const override { return *mgr_; }

  ApiDatabaseId id() const { return id_; }
  DbDisplayNamesToNodeListsMap& displayNameMap() { return names_; }
  const DbDisplayNamesToNodeListsMap& displayNameMap() const { return names_; }
  const DbDatabaseVersion& databaseVersion() const { return version_; }
  void setDatabaseVersion(const DbDatabaseVersion& v) { version_ = v; }

  // The file last read or written (DbReader and DbWrite keep it).
  const DbFileState& fileState() const { return file_; }
  void setFileState(const DbFileState& state) { file_ = state; }
  void clearFileState() { file_ = DbFileState(); }

  // Open references (DbDatabaseRef); the database stays open at zero.
  int referenceCount() const { return refs_; }

  // The storage of the nodes made for this database (DbNodeFactory::create
  // with one of its domains). Released when the database ends, once no
  // node of it is left; while it ends, nodes come from the process's.
  DbNodeArena& nodeArena() { return arena_ ? *arena_ : DbNodeArena::process(); }

  // A database is no slot-sized node: it lives on the heap, and owns the
  // arena of its nodes.
  static void* operator new(size_t bytes) { return ::operator new(bytes); }
  static void operator delete(void* p) noexcept { ::operator delete(p); }

 private:
  friend class DbDatabaseMgr;
  friend class DbDatabaseRef;
  DbDatabase(DbDatabaseMgr& mgr, ApiDatabaseId id, const ApiDocumentRef& doc);

  DbNodeArena* arena_;  // retired, not deleted, at the end; null from then on
  DbDatabaseMgr* mgr_;
  ApiDatabaseId id_;
  DbDisplayNamesToNodeListsMap names_;
  DbDatabaseVersion version_;
  DbFileState file_;
  int refs_ = 0;
};

#endif
