// DbReader: reads a document's file into a domain, as an action run with
// execute. The file is an object file (docs/object-file-format.md) whose
// entries are the nodes below the domain that was written, parents before
// children. Each node is made through the node factory by its type code,
// gets its key, behaviour, object type, global unique id, attributes and
// application objects, and has its records read by its reader action (see DbObjReader.h): its own
// (createReader, handed this reader) or the stock DbObjReader of this
// reader, re-pointed per node. Commands are asked of each node type once
// (getDerivedCommands of the first node of the type): they belong to the
// class, not to one node.
//
// A read is whole or nothing, and runs in phases:
//   open     the file's container is checked: header, trailer and every
//            block's checksum, before a single node is decoded. A file
//            smaller than streamFrom() is read into memory whole (a large
//            one in ranges on several threads) and each block checked once;
//            a larger sound one is read piece by piece (IdxIFile::
//            openStreamed: a first pass checks, the body is decoded a window
//            at a time, each block checked again as it comes in), unless the
//            read may use several threads (setThreads); one whose container
//            is not sound, or that changed while read piece by piece, is
//            read whole, and that read says what is wrong
//   decode   each node's fields in turn (bytes to a NodeFields record),
//   check    checked against the file so far (depth, key order, behaviour
//            tag, flags, ranges),
//   build    the node made through the node factory and placed: the nodes
//            at the top of the file know their key and their domain but are
//            in no child list yet; its attributes, application objects and
//            records read (the records through its reader action);
//   check    the whole file read, the top nodes' keys are checked free in
//            the domain (a clash leaves the domain whole),
//   attach   then the top nodes join the domain in key order,
//   index    and the display names read go into the database's index in one
//            pass (DbDisplayNamesToNodeListsMap::beginBulk).
// A large file whose body is in memory, read on several threads, of model
// objects at the top alone and with no one to hear of their reading (their
// reader says so: DbNodeReader::readsDetached), has its nodes decoded,
// checked and built side by side instead: a pass over the body, itself on
// the threads, finds where the threads' parts begin, each thread builds the
// nodes of its part into node storage of its own (adopted by the
// database's afterwards), in no domain yet, the stock reader's keys checked
// free there too; then, on the calling thread in file order, the keys are
// checked across the parts (or, for a reader that gives keys of its own,
// checked and given node by node), the names noted in the index and the
// nodes attached (in one go, unread, where they keep the file's keys past
// the domain's last child).
// Anything else about the file (another node type, nodes below the top,
// attributes, damage) has it read again node by node as above, which says
// what is wrong: the outcome is the one of a read on one thread.
// On any damage (checksums, lengths, unknown types, keys out of order or
// taken, a record its command refuses) the nodes read so far are destroyed,
// their display-name index entries (which the name records made while
// reading) are taken out again, the domain is left as it was, one report
// goes to apiErr saying what was wrong and where (byte offset, node,
// record: DbReaderReporter), and execute answers false. Aspect actions that
// ran for nodes read before the damage are not taken back.
//
// A node's reader action whose list of aspect actions is empty, and which
// adds nothing else to the protocol (the stock ones), has its records read
// without the protocol round it would run for no one. Where such a reader
// also reads its class detached (DbNodeReader::readsDetached), the nodes of
// the type that follow that node are decoded in place from the bytes in
// memory and have their records read by the commands alone, with no
// reader action; one out of the common form (attributes, application
// objects, a field amiss) is read field by field as above instead.
//
// A document kept by a document store (DbDocumentStore.h) is read by that
// store instead, which hands the bytes to readFromBytes.
//
// After a successful read the post-readers executer, when one was given,
// runs its steps on the domain; a failing step fails the read (the nodes
// stay: they were read correctly).
//
// Keys: the nodes at the top of the file keep the key component they had
// (DbReadAndCopy gives them fresh ones); a component already used in the
// domain is damage. Nodes below keep their components too.
//
// The reader refers to the database, the document and the domain and owns
// none of them. Not reentrant; one thread at a time (the threads it starts
// itself read the file, check checksums, make the index's table and build
// the nodes of a large file as said above).
#ifndef KV_HOST_DBACTIONS_DBREADER_H
#define KV_HOST_DBACTIONS_DBREADER_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include <kestrelmodel/host/Database/DbDatabaseVersion.h>
#include <kestrelmodel/host/Database/DbDisplayNamesToNodeListsMap.h>
#include <kestrelmodel/host/Database/DbDocument.h>
#include <kestrelmodel/host/DbActions/DbActionCast.h>
#include <kestrelmodel/host/DbActions/DbObjReader.h>
#include <kestrelmodel/host/DbActions/DbReaderReporter.h>
#include <kestrelmodel/host/Idx/IdxIFile.h>
#include <kestrelmodel/host/Idx/IdxIOCommand.h>
#include <kestrelmodel/host/Idx/IdxObject.h>
#include <kestrelmodel/host/Platform/Platform.h>

class DbDatabase;
class DbDatabasePostReadersExecuter;
class DbDomain;
class DbNodeArena;
class DbNodeReader;

class KVHOST_API DbReader : public KvExAction {
 public:
  // Reads `document`'s file into `domain`. `database` is the database the
  // document belongs to. All three must outlive the reader.
  DbReader(DbDatabase& database, const ApiDocumentRef& document, DbDomain& domain);
  ~DbReader() override;

  // `executer` must outlive the reader.
  void setPostReadersExecuter(DbDatabasePostReadersExecuter& executer) { postReaders_ = &executer; }
  // The oldest file version met by a successful read; default-made (0.0)
  // until one succeeded.
  DbDatabaseVersion oldestDatabaseVersion() const { return oldest_; }

  // How many threads a read may use to read a large file, check its
  // checksums, build its nodes and make the display-name index's table: 1 reads
  // on the caller's thread alone; 0 on as many as the machine has cores.
  // The outcome, reports included, is the same for every count. Default:
  // defaultThreads().
  void setThreads(unsigned threads) { threads_ = threads; }
  unsigned threads() const { return threads_; }
  // The count new readers start with (0 unless set: every core).
  static void setDefaultThreads(unsigned threads);
  static unsigned defaultThreads();
  // Files from this size on are read piece by piece (holding a window of
  // the file, not all of it); smaller ones are read into memory whole,
  // which is faster. For every reader; default kDefaultStreamFrom.
  static constexpr uint64_t kDefaultStreamFrom = uint64_t{4} << 20;
  static void setStreamFrom(uint64_t bytes);
  static uint64_t streamFrom();
  // Whether the last read built its nodes on several threads (a large file
  // of model objects only, at the top of the file, with no one listening).
  bool builtSideBySide() const { return sideBySide_; }

  // Whether a whole read of the database's own file sets its saved marker
  // (a copy of a file is a change, not a read). Default: true.
  virtual bool marksSaved() const { return true; }

  DbDatabase& database() const { return *database_; }
  const ApiDocumentRef& document() const { return document_; }
  DbDomain& domain() const { return *domain_; }

  // The work of act on bytes already in memory: reads them as the file into
  // the domain, whole or nothing, as described above. `source` names the
  // bytes in reports (the path, for a file).
  bool readFromBytes(std::string_view bytes, const std::string& source);

  // --- Used by the node reader actions while a read runs. ---
  IdxIFile& file() { return file_; }
  // The record commands of `node`'s type.
  IdxCommandVector& commandsFor(DbNode& node);
  // The record being read (-1: none), for reports.
  void setCurrentRecord(long tag) { reporter_.setRecord(tag); }

 protected:
  // Reads the document's file (the path of its access of file type 6).
  bool act() override;
  // Reading tells no observer; the post-read steps are the hook for work
  // after a read.
  KvExObserverBaseExecuter* nestedObserversExecuter() override;

  // The key component in the domain of the `index`th node at the top of
  // the file, whose component in the file is `fileComponent`. False (with
  // `why` set) when there is none to give. Default: the file's component,
  // when the domain does not use it.
  virtual bool topComponent(uint32_t fileComponent, uint32_t index, uint32_t& component, std::string& why);
  // Called once the read checked out and the nodes at the top are attached:
  // each with its component in the file.
  virtual void topNodesAttached(const std::vector<std::pair<uint32_t, DbNode*>>& nodes);

 private:
  struct Open;        // a domain being filled while reading
  struct NodeFields;  // what the file says of one node before its data
  struct FileBytes;   // a whole file's bytes
  using TopNodes = std::vector<std::pair<uint32_t, DbNode*>>;

  // Phase open: reads the file at `path` whole into `bytes` once its header
  // and trailer checked out; false (reported) when it cannot be read or is
  // no database file. `info` is what the system knows of the file read.
  bool readFile(const std::string& path, FileBytes& bytes, PlatformFileInfo& info);
  // Reads the file at `path` piece by piece (IdxIFile::openStreamed), not
  // holding it whole: kWhole when it is to be read whole instead (anything
  // out of the ordinary, which that read then says).
  enum class Streamed { kRead, kFailed, kWhole };
  Streamed readStreamed(const std::string& path, PlatformFileInfo& info, uint64_t& generation);
  // The read of a file that file_ opened (or failed to open: `opened`).
  bool readOpened(bool opened, const std::string& source);
  // Phases decode, check and build, node by node; false on damage (kept in
  // the file, where the reporter says).
  bool readNodes(TopNodes& top);
  // Phases decode, check and build of a large file on several threads, a
  // few parts of the body each, taken in turn, the nodes of each thread
  // into storage of its own that the database then adopts; placed, named
  // and attached in file order afterwards. True when it read every node
  // (`top` lists them unless the stock reader attached them in one go);
  // false, with nothing left of what it made, when the file is not for it
  // (another node type, a listener, anything amiss): readNodes then reads
  // it and says what is wrong.
  bool readNodesSideBySide(TopNodes& top);
  // The parts' first nodes and where they start, from a pass over the body
  // that looks at nothing but the framing and the node types; false when
  // the file is not one to read side by side. Part k begins about
  // shares[k] / shares.back() into the body. The pass runs on `threads`
  // threads, each part from a place where nodes seem to begin, and holds
  // when each part ends where the next one was taken to begin; else it runs
  // again on one thread (findPartsOnOneThread), which splits by node count.
  bool findParts(unsigned threads, const std::vector<uint64_t>& shares, std::vector<uint64_t>& first,
                 std::vector<size_t>& start);
  bool findPartsOnOneThread(const std::vector<uint64_t>& shares, std::vector<uint64_t>& first,
                            std::vector<size_t>& start);
  // Reads the nodes of `part` into it, in `arena`, each known to the
  // domain (whose key is `base`) by its key in the file, each named noted
  // for the index; false on anything amiss. With `fileKeys`, each keeps its
  // component in the file, which must be free in the domain (the stock
  // topComponent).
  struct Part;
  bool readPart(Part& part, DbNodeArena* arena, const ApiKey& base, bool fileKeys) const;
  struct DetachedType;
  // The reading of nodes of `type` on other threads; null when they may not.
  const DetachedType* detachedType(uint64_t type);
  bool decodeFields(NodeFields& node, const std::vector<Open>& open);
  bool checkFields(const NodeFields& node, const std::vector<Open>& open);
  DbNode* buildNode(NodeFields& node, Open& parent, TopNodes& top);
  // The node of checked `fields` made and placed under `parent` (or among
  // the top nodes), its object type, global unique id and behaviour set;
  // null (reported) when it cannot be.
  DbNode* makeNode(const NodeFields& fields, Open& parent, TopNodes& top, DbObj*& obj);
  bool readRecords(DbNode& node, DbObj& obj);
  // A node of the type read plainly last (plain_), of the common form (no
  // attributes, no application objects) and sound as far as its fields go,
  // decoded from the bytes in memory and built, its records read by its
  // class's commands alone. kNot, with nothing read, for any other: the
  // node is then read field by field, which says what is wrong.
  enum class Plain { kRead, kFailed, kNot };
  Plain readPlainNode(std::vector<Open>& open, TopNodes& top);
  // A node's attributes and application objects; false with `why` set (or
  // the file failed) on damage.
  bool readAttributes(DbObj& obj, uint64_t depth, std::string& why);
  bool readAppObjects(DbObj& obj, std::string& why);
  // Phases check and attach of the top nodes; false on a clash, with
  // `clash` saying which.
  // Whether the top nodes keep the file's keys: the stock reader's do, a
  // reader of its own may give others (topComponent).
  bool keepsFileKeys() const { return typeid(*this) == typeid(DbReader); }
  bool checkTopKeys(const TopNodes& top, std::string& clash);
  void attach(const TopNodes& top);
  // Destroys the nodes read (a failed read).
  void discard(const TopNodes& top);

  DbDatabase* database_;  // not owned
  ApiDocumentRef document_;
  DbDomain* domain_;      // not owned
  DbDatabasePostReadersExecuter* postReaders_ = nullptr;  // not owned
  DbDatabaseVersion oldest_;

  unsigned threads_ = defaultThreads();

  // State of the read that runs.
  IdxIFile file_;
  DbReaderReporter reporter_{file_};
  std::vector<std::pair<DbNode::Type, std::unique_ptr<IdxCommandVector>>> commands_;
  DbObjReader stockReader_;  // serves nodes that have no reader of their own
  DbActionCast readerCast_;
  std::vector<uint32_t> topGiven_;  // the components the top nodes were given, in file order
  // Per class of reader action met last: whether its execute adds nothing
  // to act but its aspect actions (DbNodeReader::hasStockSteps).
  const std::type_info* readerClass_ = nullptr;
  bool readerHasStockSteps_ = false;
  bool wholeAfterChange_ = false;  // the streamed read met a changed file
  bool sideBySide_ = false;
  std::vector<std::unique_ptr<DetachedType>> detached_;  // the types met so far that read detached
  // The type of the node read last, when its reader read it alone and
  // reads its class detached: the nodes of the type that follow have their
  // records read by the commands alone, without a reader action. Forgotten
  // by every node read through a reader.
  struct PlainType {
    uint64_t type = UINT64_MAX;
    IdxCommandVector* commands = nullptr;
    uint64_t knownTag = UINT64_MAX;  // a behaviour tag known to be known
  };
  PlainType plain_;
};

#endif
