// The process's keeper of the root database (the database of the document
// the user works on), of the external root document, of two destination
// paths the host stores here, and of a dummy external root document: a
// fresh private directory in the temporary folder, made on request, that
// stands as the external root when the host has no document of its own and
// is removed when the process ends.
//
// One manager, reached through the(); the host sets and reads it, the
// library itself never calls it.
//
// The root database reference slot serves two modes:
//   setRootDatabaseRef        the reference is handed to the database
//                             manager, which owns it; this manager only
//                             points to it. Resetting the root ends it there,
//                             and the slot is then emptied with it.
//   setLegacyRootDatabaseRef  the reference is this manager's own; it is
//                             ended by resetLegacyRootDatabaseRef, by the
//                             next legacy set, or by a root set taking the
//                             slot over.
// Whichever mode filled the slot, resetLegacyRootDatabaseRef empties it and
// ends only a reference this manager owns. The destructor ends no reference
// (at exit the database manager may be gone already): a copy that sets a
// legacy root of its own resets it before it ends. A root reference belongs
// to its database manager and is good only while that manager keeps it as
// its root.
//
// Copies (public, member by member) point to the same reference object and
// hold equal documents and strings, but take over no duty: a copy never ends
// the reference it points to nor removes the dummy directory, which stay the
// original's. A copy's pointer is only good while the original keeps the
// reference.
//
// Thread model: the first call of the() may come from several threads at
// once (the manager is made exactly once); everything else is used from one
// thread at a time.
#ifndef KV_SRC_DATABASE_KVROOTDATABASEMGR_H
#define KV_SRC_DATABASE_KVROOTDATABASEMGR_H

#include <kestrelmodel/host/Database/DbDocument.h>
#include <kestrelmodel/Export/KvExport.h>
#include <kestrelmodel/host/RW/RWClassicCString.h>
#include <kestrelmodel/host/RW/RWClassicWString.h>

class DbDatabase;
class DbDatabaseMgr;
class DbDatabaseRef;

class KV_API KvRootDatabaseMgr {
 public:
  // The one manager, made on the first call and registered for destruction
  // at exit (which removes the dummy directory, if one was made).
  static KvRootDatabaseMgr& the();

  KvRootDatabaseMgr(const KvRootDatabaseMgr& other);
  // Takes the other's five values. A legacy reference this manager owned and
  // the other does not point to is ended first.
  KvRootDatabaseMgr& operator=(const KvRootDatabaseMgr& other);
  // Removes the dummy directory this manager made (uninit); ends no root
  // database reference.
  ~KvRootDatabaseMgr();

  // --- The root database ---

  // Resets the root (resetRootDatabaseRef), then makes a reference to the
  // database of `doc` in `dbMgr` and hands it to `dbMgr` as its root.
  // `dbMgr` owns the reference from then on and must outlive its use here.
  void setRootDatabaseRef(const ApiDocumentRef& doc, DbDatabaseMgr& dbMgr);
  // Resets the root database of DbDatabaseMgr::the() (which ends its root
  // reference). When the slot pointed to that reference, it is emptied.
  void resetRootDatabaseRef();
  // Empties the slot (resetLegacyRootDatabaseRef), then makes a reference to
  // the database of `doc` in `dbMgr`, kept by this manager alone; `dbMgr` is
  // not told.
  void setLegacyRootDatabaseRef(const ApiDocumentRef& doc, DbDatabaseMgr& dbMgr);
  // Ends the reference in the slot if this manager owns it, and empties the
  // slot. Nothing happens on an empty slot.
  void resetLegacyRootDatabaseRef();

  // The reference in the slot; null when empty.
  DbDatabaseRef* rootDatabaseRef() { return rootDatabaseRef_; }
  const DbDatabaseRef* rootDatabaseRef() const { return rootDatabaseRef_; }
  // Whether the slot holds a reference with an open database.
  bool hasRootDatabase() const;
  // The database of the reference in the slot. REQUIRES: hasRootDatabase().
  // Debug builds assert; release builds answer an empty stand-in database
  // that belongs to no document of the host.
  DbDatabase& rootDatabase();
  const DbDatabase& rootDatabase() const;

  // --- The external root document ---

  const ApiDocumentRef& externalRootDocRef() const { return externalRootDocRef_; }
  void setExternalRootDocRef(const ApiDocumentRef& doc) { externalRootDocRef_ = doc; }
  // Makes it the null document; the dummy stays as it is.
  void clearExternalRootDocRef() { externalRootDocRef_ = ApiDocumentRef(); }
  // Makes the dummy external root document, once in the manager's life: a
  // new empty directory, private to the user, directly inside the temporary
  // folder, its name the prefix "QXT", a hexadecimal number and ".tmp"; a
  // full-path document of type 11 naming it (file type 6 gives the path
  // back) becomes both the dummy and the external root document. Does
  // nothing when the dummy exists already (the external root is then not
  // changed), and fails silently, changing nothing, when no folder, name or
  // directory can be had.
  void setDummyExternalRootDocRef();

  // --- Destinations: paths the host stores; the manager does not use them ---

  // The member itself; a change through it is seen by the next read.
  RWClassicCString& tempDirDestination() { return tempDirDestination_; }
  void setTempDirDestination(const RWClassicCString& path) { tempDirDestination_ = path; }
  void clearTempDirDestination() { tempDirDestination_ = RWClassicCString(); }
  RWClassicCString& finalDestination() { return finalDestination_; }
  void setFinalDestination(const RWClassicCString& path) { finalDestination_ = path; }
  void clearFinalDestination() { finalDestination_ = RWClassicCString(); }

 private:
  friend class KvRootDatabaseMgrTest;
  KvRootDatabaseMgr() = default;

  // Makes a new directory in `dir` under a unique temporary file name made
  // of `prefix` (its first three characters); its wide path goes to `out`.
  // False, `out` unchanged and nothing left behind, when no name or
  // directory could be made.
  bool createTempDir(const RWClassicWString& dir, const RWClassicWString& prefix, RWClassicWString& out);
  // Turns each '/' into '\' and drops one trailing '\'.
  static void normalizeFilePath(RWClassicWString& path);
  // The file-system path of `doc` (file type 6) into `out`; false, `out`
  // unchanged, when the reference holds no document or one without a path.
  static bool getDocumentPath(const ApiDocumentRef& doc, RWClassicCString& out);
  // Removes the dummy directory, if this manager made one.
  void uninit();

  DbDatabaseRef* rootDatabaseRef_ = nullptr;  // owned only when ownsRootDatabaseRef_
  ApiDocumentRef externalRootDocRef_;
  RWClassicCString tempDirDestination_;
  RWClassicCString finalDestination_;
  ApiDocumentRef dummyExternalRootDocRef_;
  // The duties of the manager that set them; copies start without.
  bool ownsRootDatabaseRef_ = false;  // the slot holds a legacy reference of ours
  bool ownsDummyDir_ = false;         // this manager made the dummy's directory
};

#endif
