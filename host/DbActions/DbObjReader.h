// The stock reader actions of the object files. While a DbReader reads a
// file, each node's records are read by a reader action run with execute:
// the node's own (DbNode::createReader) or, when it has none, the DbReader's
// stock DbObjReader. act reads the node's records: for each record in the
// file whose tag names a command of the node's class (getDerivedCommands,
// element = tag), the command's readFrom; records with no command are
// skipped, commands with no record are not run. What the reader actions add
// to that is their aspect actions (DbObjReader: dbReadList).
//
// A reader action refers to its object and to the DbReader it reads for; it
// owns neither. It is re-pointed at each node (KvExAction::setObject,
// setReader, resetAspectBufferList), so one serves a whole file. Observers
// are not told (reading a node is no change anyone asked for), and there is
// no undo: a failed read is taken back by the DbReader as a whole.
// Where no aspect action is registered in its list, a stock reader's
// execute would run act and nothing else: the DbReader then runs act alone.
//
// A reader may also let the records of its nodes be read on other threads
// (readsDetached): by the commands alone, into a node in no domain yet, which
// the DbReader then places and names in the display-name index itself.
#ifndef KV_HOST_DBACTIONS_DBOBJREADER_H
#define KV_HOST_DBACTIONS_DBOBJREADER_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/Idx/IdxIOCommand.h>
#include <kestrelmodel/host/KvExecute/KvExAction.h>
#include <kestrelmodel/host/RW/RWClassicWString.h>

class DbNode;
class DbReader;
class IdxIFile;

class KVHOST_API DbNodeReader : public KvExAction {
 public:
  // `object` and `reader` must outlive the action's use.
  DbNodeReader(DbObj& object, DbReader& reader) : KvExAction(object), reader_(&reader) {}
  DbNodeReader(const DbNodeReader& other) = default;
  ~DbNodeReader() override;

  DbReader& reader() const { return *reader_; }
  void setReader(DbReader& reader) { reader_ = &reader; }
  // Drops the aspect data of the object read before (a re-pointed reader
  // starts clean).
  void resetAspectBufferList() { aspectDataList().clear(); }

  // Reads the records of the object from the reader's file. False when the
  // file fails or a command's readFrom answers false (the file then says
  // where).
  bool act() override;
  KvExObserverBaseExecuter* nestedObserversExecuter() override;

  // Whether execute adds nothing to act but the aspect actions of the
  // reader's list: true for the stock readers themselves, false for any
  // class derived from them (it may add steps). A DbReader runs act alone
  // for such a reader while its list is empty.
  virtual bool hasStockSteps() const;

  // Whether the records of nodes of `node`'s class may now be read on any
  // thread, several nodes at once, by the commands of their class alone
  // (readRecords), into nodes in no domain: nothing else is to run or be
  // told while they are read. Default: false.
  virtual bool readsDetached(const DbNode& node) const;
  // For a node read detached: the tag of the record whose command names it
  // (-1: none), and the name it was given then, under which the DbReader
  // puts it into the index once it is placed.
  virtual long namingRecord() const { return -1; }
  virtual const RWClassicWString* indexedName(const DbNode& node) const;

  // The work of act for `object`, whose class's commands are `commands`,
  // from `file`; `reporting`, when given, is told each record for reports.
  // `*named` (when given) says whether the record `namingTag` was read.
  static bool readRecords(IdxObject& object, IdxCommandVector& commands, IdxIFile& file, DbReader* reporting,
                          long namingTag = -1, bool* named = nullptr);

 private:
  DbReader* reader_;  // not owned
};

class KVHOST_API DbObjReader : public DbNodeReader {
 public:
  DbObjReader(DbObj& object, DbReader& reader) : DbNodeReader(object, reader) {}
  DbObjReader(const DbObjReader& other) = default;
  ~DbObjReader() override;

  // The aspect actions run after each node is read: dbReadList.
  KvExAspectActionList& aspectActionTypeList() const override;
  bool hasStockSteps() const override;
};

#endif
