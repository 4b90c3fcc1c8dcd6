// DbWrite: writes a domain's persistent nodes into a document's file, as an
// action run with execute. The file is an object file of the current
// version (docs/object-file-format.md): every node below the domain whose
// mayBeWritten is true, depth first, parents before children, children in
// key order, each with its type, key component, behaviour, object type,
// global unique id, attributes (at the levels from its owning domain up to
// the domain written; levels above it are not the file's) and application
// objects, then its records written by its writer action (its own,
// createWriter, or the stock DbObjWriter). A node that may not be written
// (a transient one) is left out with everything below it. A node made in
// the open transaction is written with the behaviour it will have at the
// commit (so not at all when it will be transient). The domain itself
// is not in the file: a reader puts the nodes into the domain it reads into.
//
// A document kept by a document store (DbDocumentStore.h) is written by
// that store instead, from writeEntries.
//
// The file replaces the document's file atomically (PlatformFile.h): a
// failure at any point leaves the old file as it was. It is written as it is
// made (the blocks streamed into the new file, PlatformAtomicFile), not held
// whole in memory.
//
// A node's records are written by its writer action; where that action is
// of the stock kind (DbNode::stockWriterAspects) and no aspect action is
// registered for it, the records are written the same way without making
// and running the action, which would only write them. The new file keeps the
// old one's mode (and owner and group, where permitted); a file made
// read-only is refused. The write holds the file's lock (DbFileLock) from
// its check of the file until the new one is in place, taking it itself
// when this process does not hold it, waiting up to lockWaitSeconds.
//
// No blind overwrite: when the database was read from (or last written to)
// this file, and the file there now is another one (another process
// replaced it since) or holds another content generation, the write is
// refused (DB_FILE_CHANGED_ELSEWHERE) and nothing changes, neither the file
// nor the database; kOverwrite writes all the same. kCreateNew makes a file
// that must not exist yet (DB_FILE_EXISTS when it does, also when another
// process makes it meanwhile). A write that put its file in place records
// it (DbDatabase::fileState) with the next content generation.
//
// A failure reports to apiErr (what and where) and execute answers false.
//
// Refers to the database, document and domain; owns none. One thread at a
// time.
#ifndef KV_HOST_DBACTIONS_DBWRITE_H
#define KV_HOST_DBACTIONS_DBWRITE_H

#include <kestrelmodel/host/KvHostExport.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <kestrelmodel/host/Database/DbDocument.h>
#include <kestrelmodel/host/DbActions/DbFileLock.h>
#include <kestrelmodel/host/DbActions/DbActionCast.h>
#include <kestrelmodel/host/DbActions/DbObjWriter.h>
#include <kestrelmodel/host/Idx/IdxIOCommand.h>
#include <kestrelmodel/host/Idx/IdxObject.h>
#include <kestrelmodel/host/Idx/IdxOFile.h>

class DbDatabase;
class DbDomain;

class KVHOST_API DbWrite : public KvExAction {
 public:
  // Writes `domain` into `document`'s file as the contents of `database`.
  // All three must outlive the writer.
  DbWrite(DbDatabase& database, const ApiDocumentRef& document, const DbDomain& domain);
  ~DbWrite() override;

  enum class Mode {
    kReplaceKnown,  // replace the file this database knows, or make a missing one
    kOverwrite,     // replace whatever file is there
    kCreateNew,     // make a file that does not exist yet
  };
  void setMode(Mode mode) { mode_ = mode; }
  Mode mode() const { return mode_; }
  // How long to wait for another process's lock of the file.
  void setLockWaitSeconds(double seconds) { lockWaitSeconds_ = seconds; }

  DbDatabase& database() const { return *database_; }
  const ApiDocumentRef& document() const { return document_; }
  const DbDomain& domain() const { return *domain_; }

  // The work of act without the file: the whole file's bytes into `out`,
  // with the content generation `generation` in its trailer. False
  // (reported) when a node could not be written.
  bool writeToBytes(std::string& out, uint64_t generation = 0);
  // The content generation in the trailer of the file at `path`; 0 when
  // there is no such file or it is no database file.
  static uint64_t generationOf(const std::string& path);
  // One node of writeEntries: the node, its depth below the domain written
  // (1 for a child of it), and where its entry lies in the body, without
  // the depth in front: [begin, end).
  struct Entry {
    const DbNode* node;
    uint32_t depth;
    size_t begin, end;
  };
  // The work of writeToBytes without the container, for stores that keep
  // nodes apart: the body into `body`, each node's place in it into
  // `entries` (depth first, as in the file). False (reported) when a node
  // could not be written.
  bool writeEntries(std::string& body, std::vector<Entry>& entries);
  // How many nodes the last write put into the file.
  uint64_t nodeCount() const { return nodeCount_; }

  // --- Used by the node writer actions while a write runs. ---
  IdxOFile& file() { return file_; }
  IdxCommandVector& commandsFor(DbNode& node);
  // What a stock writer action does: for each command of the node's class
  // (element = tag) that appliesTo the node, its record through writeTo,
  // then the end of the node's records. False (the failure kept) when a
  // command answers false or fails the file.
  bool writeRecords(DbNode& node);
  // Says why the node being written failed (kept for the report).
  void setFailure(std::string why) { failure_ = std::move(why); }

 protected:
  // Writes the file's bytes and replaces the document's file with them.
  bool act() override;
  bool isDatabaseModifyingAction() const override { return false; }
  KvExObserverBaseExecuter* nestedObserversExecuter() override;

 private:
  void report(const char* code, int line, const std::string& detail);
  // The whole file into `sink` (see writeToBytes).
  bool writeStreamed(IdxOSink& sink, uint64_t generation);
  // The nodes into file_'s body; each one's place into `entries` when given.
  bool writeBody(std::vector<Entry>* entries);
  // The node's records: through its writer action, or, where that action
  // would only write them and no aspect action is registered for it, here.
  bool writeNodeRecords(DbObj& obj);
  // A node's attributes (by level) and application objects.
  void writeAttributes(const DbObj& obj, size_t depth);
  void writeAppObjects(const DbObj& obj);

  DbDatabase* database_;  // not owned
  ApiDocumentRef document_;
  const DbDomain* domain_;  // not owned

  IdxOFile file_;
  std::vector<std::pair<DbNode::Type, std::unique_ptr<IdxCommandVector>>> commands_;
  DbObjWriter stockWriter_;  // serves nodes that have no writer of their own
  DbActionCast writerCast_;
  std::string failure_;
  uint64_t nodeCount_ = 0;
  Mode mode_ = Mode::kReplaceKnown;
  double lockWaitSeconds_ = DbFileLock::kDefaultWaitSeconds;
};

#endif
