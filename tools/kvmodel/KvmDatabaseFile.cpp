/*
 * Opens, creates, locks and saves one database for a command, whether it is named by a path or by
 * a location that a document store answers for. A DatabaseFile first gets its document reference
 * and then its database from DbDatabaseMgr::the(); db_ is null until then, and database() and
 * save() need it set. The library reports failures through the global apiErr, so each read or
 * write clears it first and turns its last report into the line printed. One process-wide wait
 * time serves both lockForChange and the writer.
 */
#include "KvmDatabaseFile.h"

#include <cstdio>
#include <vector>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/Database/KvReadDatabase.h>
#include <kestrelmodel/host/DbActions/DbDocumentStore.h>
#include <kestrelmodel/host/DbActions/DbWrite.h>
#include <kestrelmodel/host/Platform/Platform.h>

namespace kvmodel {

namespace {

// The smallest a node can be in a database file (a plain object with a
// one-byte key component): a file of n bytes holds at most n / 9 nodes.
constexpr uint64_t kSmallestNodeBytes = 9;

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again and the loop ends. An empty `from` would match at each position without end, hence the
// early return.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

// The lock, the document and saveAs all take their path from here, so two spellings of one file,
// say a symbolic link and its target, meet on the same identity. A path that cannot be resolved
// stands for itself.
std::string fileIdentity(const std::string& path) {
  if (DbDocumentStore* store = dbDocumentStoreFor(path)) return DbLocationDocument(store->kind(), path).identity();
  std::string resolved;
  return Platform::current().resolvePath(path, resolved) ? resolved : path;
}

namespace {
double waitSeconds = DbFileLock::kDefaultWaitSeconds;
}  // namespace

void setLockWaitSeconds(double seconds) { waitSeconds = seconds; }
double lockWaitSeconds() { return waitSeconds; }

std::unique_ptr<DbFileLock> lockForChange(Output& out, const std::string& where, const std::string& path) {
  auto lock = std::make_unique<DbFileLock>(fileIdentity(path));
  // kBusy means the wait ran out while another process held the lock; other failures carry their
  // own text. On success the caller owns the lock and has to keep it until its save is done.
  PlatformResult r = lock->acquire(waitSeconds);
  if (r) return lock;
  if (r.code == Platform::kBusy)
    out.error(where + ": " + path + " is being changed by another process");
  else
    out.error(where + ": cannot lock " + path + " for the change: " + r.text);
  return nullptr;
}

// Adds up the direct children of each domain, with a stack of its own instead of recursion, so
// deep nesting does not use up the call stack. `domain` itself is not counted: one object beside a
// subdomain of two objects gives 2 + 2 = 4.
uint64_t countNodes(const DbDomain& domain) {
  uint64_t n = 0;
  std::vector<const DbDomain*> open{&domain};
  while (!open.empty()) {
    const DbDomain* d = open.back();
    open.pop_back();
    n += d->childCount();
    for (const DbNode* c : d->children())
      if (c->isDomainNode()) open.push_back(static_cast<const DbDomain*>(c));
  }
  return n;
}

// Units are decimal, and sizes below 10000 stay exact: 9999 gives "9999 bytes", while 15360 gives
// 15360 / 1e3 = "15.4 kB".
std::string sizeInWords(uint64_t bytes) {
  if (bytes < 10000) return std::to_string(bytes) + " bytes";
  char text[32];
  if (bytes < 1000000)
    std::snprintf(text, sizeof text, "%.1f kB", bytes / 1e3);
  else if (bytes < 1000000000)
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  else
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  return text;
}

DatabaseFile::DatabaseFile(std::string name, std::string identity)
    : name_(std::move(name)), identity_(std::move(identity)) {
  // The document gets the identity, not the name as typed, so the manager finds a database that
  // was opened under another spelling of its path.
  doc_.setDocument(ApiFullPathDocument(RWClassicCString(identity_)));
}

// Messages use the store's shownName, which need not equal the location; the document and the
// identity are built from the location itself.
DatabaseFile::DatabaseFile(DbDocumentStore& store, const std::string& location)
    : name_(store.shownName(location)), identity_(DbLocationDocument(store.kind(), location).identity()) {
  doc_.setDocument(DbLocationDocument(store.kind(), location));
}

// Gives a null without a message when no store claims the text. The callers have asked isLocation
// before, so they do not meet that case.
std::unique_ptr<DatabaseFile> DatabaseFile::atLocation(Output& out, const std::string& where,
                                                       const std::string& text) {
  DbDocumentStore* store = dbDocumentStoreFor(text);
  if (!store) return nullptr;
  std::string why;
  if (!store->check(text, why)) {
    out.error(where + ": cannot open " + store->shownName(text) + ": " + why);
    return nullptr;
  }
  std::unique_ptr<DatabaseFile> f(new DatabaseFile(*store, text));
  // This has to come before db_ is set: f goes away here with a null db_, so its destructor leaves
  // the database that is already open alone.
  if (DbDatabaseMgr::the().databaseOfDocument(f->doc_)) {
    out.error(where + ": " + f->name_ + " is open already");
    return nullptr;
  }
  return f;
}

bool isLocation(const std::string& text) { return dbDocumentStoreFor(text) != nullptr; }

std::unique_ptr<DatabaseFile> DatabaseFile::openLocation(Output& out, Progress& progress, const std::string& where,
                                                         const std::string& text) {
  std::unique_ptr<DatabaseFile> f = atLocation(out, where, text);
  if (!f) return nullptr;
  apiErr.clear();
  progress.opaque("reading " + f->name_, 0, "from the server");
  KvReadDatabase reader(f->doc_, nullptr);
  bool ok = reader.read();
  progress.clear();
  // Fetched even when the read failed, so that f closes whatever the reader left in the manager
  // when it is dropped below.
  f->db_ = DbDatabaseMgr::the().databaseOfDocument(f->doc_);
  if (!ok || !f->db_) {
    out.error(where + ": cannot open " + f->name_ + ": " + f->lastReport("it could not be read"));
    return nullptr;
  }
  reader.updateOldestVersionToDatabase();
  return f;
}

DatabaseFile::~DatabaseFile() {
  if (db_) DbDatabaseMgr::the().closeDatabase(db_);
}

// The order of the replacements matters. With identity /home/u/parts.kvdb and name parts.kvdb,
// "/home/u/parts.kvdb: bad block" first loses its prefix and becomes "bad block". Putting the name
// in first would turn the prefix into "parts.kvdb: ", which the first replacement no longer
// matches. A report without detail falls back to its code.
std::string DatabaseFile::lastReport(const std::string& fallback) const {
  if (apiErr.reports().empty()) return fallback;
  const ApiErrReport& r = apiErr.reports().back();
  std::string text = r.detail.empty() ? r.code : r.detail;
  text = replaceAll(text, identity_ + ": ", "");  // the message names the file already
  if (isLocation(name_)) text = replaceAll(text, name_ + ": ", "");
  return replaceAll(text, identity_, name_);
}

std::unique_ptr<DatabaseFile> DatabaseFile::open(Output& out, Progress& progress, const std::string& where,
                                                 const std::string& path, const std::string& shownAs) {
  // Locations branch off first, because the checks on file kind and size below make sense for
  // paths alone.
  if (isLocation(path)) return openLocation(out, progress, where, path);
  const std::string& name = shownAs.empty() ? path : shownAs;
  // Anything but a regular file is refused before it is opened: a named
  // pipe would block the reader.
  PlatformFileInfo info;
  PlatformResult r = Platform::current().fileInfo(path, info);
  if (!r) {
    out.error(where + ": cannot open " + name + ": " +
              (r.code == Platform::kNotFound   ? std::string("no such file")
               : r.code == Platform::kNoAccess ? "permission denied on the way to " + fileIdentity(path)
                                               : r.text));
    return nullptr;
  }
  if (info.kind == PlatformFileInfo::Kind::kDirectory) {
    out.error(where + ": cannot open " + name + ": it is a directory");
    return nullptr;
  }
  if (!info.isRegular()) {
    out.error(where + ": cannot open " + name + ": it is not a regular file");
    return nullptr;
  }
  std::unique_ptr<DatabaseFile> f(new DatabaseFile(name, fileIdentity(path)));
  // Asked before reading: afterwards the lookup for db_ could not tell a database opened earlier
  // from the one just read, and f would close it.
  if (DbDatabaseMgr::the().databaseOfDocument(f->doc_)) {
    out.error(where + ": " + name + " is open already");
    return nullptr;
  }
  uint64_t bytes = info.size;

  apiErr.clear();
  // The node count is an upper bound taken from the size: 900 bytes can hold at most 900 / 9 = 100
  // nodes.
  progress.opaque("reading " + name, bytes / kSmallestNodeBytes, sizeInWords(bytes));
  KvReadDatabase reader(f->doc_, nullptr);
  bool ok = reader.read();
  progress.clear();
  f->db_ = DbDatabaseMgr::the().databaseOfDocument(f->doc_);
  if (!ok && !apiErr.reports().empty() && apiErr.reports().back().code == "DB_FILE_NOT_PERMITTED") {
    // A permission problem, not damage: the whole path says where.
    out.error(where + ": cannot read " + name + ": permission denied" +
              (f->identity_ != path ? " (" + f->identity_ + ")" : std::string()));
    return nullptr;
  }
  if (!ok || !f->db_) {
    out.error(where + ": " + name + " is not a sound database file: " + f->lastReport("it could not be read"));
    return nullptr;  // the destructor closes the half-made database
  }
  reader.updateOldestVersionToDatabase();
  return f;
}

std::unique_ptr<DatabaseFile> DatabaseFile::create(Output& out, const std::string& where, const std::string& path) {
  if (isLocation(path)) {
    std::unique_ptr<DatabaseFile> f = atLocation(out, where, path);
    if (!f) return nullptr;
    std::string why;
    DbDocumentStore* store = dbDocumentStoreFor(path);
    // The answer has three cases: above zero the database exists, zero means the location is free,
    // and below zero the store could not tell and `why` has the reason.
    int there = store->exists(*dbLocationDocument(f->doc_), why);
    if (there != 0) {
      out.error(where + ": " + (there > 0 ? f->name_ + " exists already" : "cannot reach " + f->name_ + ": " + why));
      return nullptr;
    }
    f->db_ = DbDatabaseMgr::the().createDatabase(f->doc_);
    if (!f->db_) {
      out.error(where + ": " + f->name_ + " is open already");
      return nullptr;
    }
    return f;
  }
  // Early word for the common case; the save makes the file exclusively all
  // the same, so one racing with this cannot be overwritten.
  PlatformFileInfo info;
  if (Platform::current().fileInfo(path, info).code != Platform::kNotFound) {
    out.error(where + ": " + path + " exists already");
    return nullptr;
  }
  std::unique_ptr<DatabaseFile> f(new DatabaseFile(path, fileIdentity(path)));
  f->db_ = DbDatabaseMgr::the().createDatabase(f->doc_);
  if (!f->db_) {
    out.error(where + ": " + path + " is open already");
    return nullptr;
  }
  f->isNew_ = true;
  return f;
}

// A new file stays kCreateNew even with `force`, so forcing never overwrites a file that appeared
// in the meantime. isNew_ is cleared after a success only: a failed first save can be tried again
// under the same rule, and later saves replace the file.
bool DatabaseFile::save(Output& out, Progress& progress, const std::string& where, bool force) {
  DbWrite::Mode mode = isNew_ ? DbWrite::Mode::kCreateNew : force ? DbWrite::Mode::kOverwrite
                                                                  : DbWrite::Mode::kReplaceKnown;
  bool ok = write(out, progress, where, db_->documentRef(), name_, static_cast<int>(mode));
  if (ok) isNew_ = false;
  return ok;
}

// name_, identity_ and isNew_ are left as they were, so a later save() still goes to the original
// document.
bool DatabaseFile::saveAs(Output& out, Progress& progress, const std::string& where, const std::string& path) {
  ApiDocumentRef other;
  other.setDocument(ApiFullPathDocument(RWClassicCString(fileIdentity(path))));
  return write(out, progress, where, other, path, static_cast<int>(DbWrite::Mode::kCreateNew));
}

// Shared by save and saveAs. `mode` is a DbWrite::Mode carried as an int, because the header does
// not include DbWrite.h.
bool DatabaseFile::write(Output& out, Progress& progress, const std::string& where, const ApiDocumentRef& doc,
                         const std::string& name, int mode) {
  apiErr.clear();
  // Reset for each write, so replacedElsewhere() speaks of the latest attempt and not of an
  // earlier one.
  replacedElsewhere_ = false;
  uint64_t nodes = countNodes(*db_);
  progress.opaque("writing " + name, nodes, std::to_string(nodes) + " nodes");
  DbWrite writer(*db_, doc, *db_);
  writer.setMode(static_cast<DbWrite::Mode>(mode));
  writer.setLockWaitSeconds(waitSeconds);
  bool ok = writer.execute();
  progress.clear();
  if (ok) return true;
  // The code of the last report picks the message. It is empty when nothing was reported, which
  // leads to the general message at the end.
  const std::string code = apiErr.reports().empty() ? std::string() : apiErr.reports().back().code;
  if (code == "DB_FILE_LOCKED") {
    out.error(where + ": " + name + " is being changed by another process");
  } else if (code == "DB_FILE_EXISTS") {
    out.error(where + ": " + name + " exists already");
  } else if (code == "DB_FILE_CHANGED_ELSEWHERE") {
    replacedElsewhere_ = true;
    out.error(where + ": " + name + " was replaced by another process since it was read; nothing was written");
  } else {
    std::string why = lastReport("the write failed");
    // lastReport replaces this object's own identity. In a saveAs the report may name the target
    // by its full path, so that is turned back into the name the user gave as well.
    if (name != name_) why = replaceAll(why, fileIdentity(name), name);
    out.error(where + ": could not write " + name + ": " + why);
  }
  return false;
}

}  // namespace kvmodel
