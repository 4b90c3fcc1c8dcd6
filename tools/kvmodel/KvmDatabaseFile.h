// One database file as kvmodel works on it (or a database kept by a document
// store, named by its location, such as a model in PostgreSQL: everything
// below holds for it as well, the location standing for the path): the document for the path, its
// database in DbDatabaseMgr::the(), read through KvReadDatabase and saved
// through DbWrite (which replaces the file atomically: a failed save leaves
// the old file as it was). The object closes the database when it goes,
// which also drops the undo history that refers into it.
//
// Changes are made under the file's write lock (lockForChange), taken before
// the file is read and held until the new file is in place; a save also
// refuses to overwrite a file that another process replaced since it was
// read (the shell's long sessions meet this).
//
// Errors are printed here, one line each, naming the file as the user wrote
// it; the library's own report (kept by apiErr, which main silences) gives
// the detail. One thread.
#ifndef KV_TOOLS_KVMODEL_KVMDATABASEFILE_H
#define KV_TOOLS_KVMODEL_KVMDATABASEFILE_H

#include <cstdint>
#include <memory>
#include <string>

#include <kestrelmodel/host/Database/DbDocument.h>
#include <kestrelmodel/host/DbActions/DbFileLock.h>
#include "KvmOutput.h"
#include "KvmProgress.h"

class DbDatabase;
class DbDocumentStore;
class DbDomain;
class DbNode;

namespace kvmodel {

class DatabaseFile {
 public:
  // Reads the database file at `path` (as the user wrote it). Null, with the
  // error printed as "<where>: ...", when the file is missing, unreadable or
  // not sound. `where` is the prefix of error lines ("ls", "shell").
  // `shownAs`, when not empty, names the file in messages instead of `path`.
  static std::unique_ptr<DatabaseFile> open(Output& out, Progress& progress, const std::string& where,
                                            const std::string& path, const std::string& shownAs = {});
  // A new, empty database for `path`, which must not exist yet (null, with
  // the error printed, when it does). Nothing is written until save().
  static std::unique_ptr<DatabaseFile> create(Output& out, const std::string& where, const std::string& path);

  DatabaseFile(const DatabaseFile&) = delete;
  DatabaseFile& operator=(const DatabaseFile&) = delete;
  ~DatabaseFile();

  DbDatabase& database() const { return *db_; }
  const ApiDocumentRef& document() const { return doc_; }
  // The path as the user wrote it, for messages.
  const std::string& name() const { return name_; }
  // The path that identifies the document (absolute, symbolic links resolved).
  const std::string& identity() const { return identity_; }

  // Writes the database's persistent nodes to the file through DbWrite.
  // False, with the error printed, when the file could not be written (the
  // old file is then unchanged). A file made by create() must still not
  // exist; any other must be the one read, unless `force`.
  bool save(Output& out, Progress& progress, const std::string& where, bool force = false);
  // Writes them to a new file at `path` instead (it must not exist); this
  // file stays as it was.
  bool saveAs(Output& out, Progress& progress, const std::string& where, const std::string& path);
  // Whether the last save failed because another process replaced the file.
  bool replacedElsewhere() const { return replacedElsewhere_; }

  // The last report of apiErr, with the document's full path shown as the
  // user wrote it; `fallback` when there is none.
  std::string lastReport(const std::string& fallback) const;

 private:
  DatabaseFile(std::string name, std::string identity);
  DatabaseFile(DbDocumentStore& store, const std::string& location);
  // A database file for a location (not opened yet); null, with the error
  // printed, when `text` is no usable location or is open already.
  static std::unique_ptr<DatabaseFile> atLocation(Output& out, const std::string& where, const std::string& text);
  static std::unique_ptr<DatabaseFile> openLocation(Output& out, Progress& progress, const std::string& where,
                                                    const std::string& text);

  // The write through DbWrite to `doc`; the error printed names `name`.
  bool write(Output& out, Progress& progress, const std::string& where, const ApiDocumentRef& doc,
             const std::string& name, int mode);

  std::string name_;
  std::string identity_;
  ApiDocumentRef doc_;
  DbDatabase* db_ = nullptr;  // in DbDatabaseMgr::the(); closed by the destructor
  bool isNew_ = false;        // made by create(), not written yet
  bool replacedElsewhere_ = false;
};

// Whether `text` is the location of a document store rather than a path.
bool isLocation(const std::string& text);

// How long a change waits for another process's lock (--wait).
void setLockWaitSeconds(double seconds);
double lockWaitSeconds();
// Takes the write lock of the database file at `path`, waiting as set.
// Null, with the error printed ("<where>: parts.kvdb is being changed by
// another process"), when it could not be had.
std::unique_ptr<DbFileLock> lockForChange(Output& out, const std::string& where, const std::string& path);

// The absolute path that identifies the file at `path` (symbolic links
// resolved as far as the path exists); for a location, its document's
// identity.
std::string fileIdentity(const std::string& path);

// The number of nodes below `domain`, at every depth.
uint64_t countNodes(const DbDomain& domain);

// A size in bytes in words: "812 bytes", "3.4 MB".
std::string sizeInWords(uint64_t bytes);

}  // namespace kvmodel

#endif
