// The undo of creations as plain data: the nodes made, in the order they
// were made, in one action. While creations follow one another where undo
// actions go (the open transaction, a nested action's invoker), they join
// the record made just before instead of each making an action of its own:
// a million new objects cost one record of a million pointers.
//
// A record is in one of two forms. Made: the nodes are in their domains;
// act deletes them, last first, with the alerting of a deletion (the delete
// listeners hear every id at once, the display-name index entries of each
// subtree go, each node's observers hear of it), and its undo is the other
// form. Out: the record owns the detached nodes, with all their data; act
// puts them back under their keys, first first, index entries included,
// and its undo is a made record again. A node an earlier undo of the same
// step deleted already (the undo of a behaviour switch made while the node
// had tag 2) is left out.
//
// A node made while a transaction is open has tag 2 until the outermost
// commit, which gives it the tag its creator asked for (the record waits for
// it as a KvExOpenStepListener); a node that is no longer in place then, or
// no longer has tag 2, is left alone. Until then the names of the nodes made
// after the first go into the display-name index in bulk (beginBulk), all
// at once when the transaction ends or anything asks the index.
#ifndef KV_HOST_DBACTIONS_DBOBJCREATIONRECORD_H
#define KV_HOST_DBACTIONS_DBOBJCREATIONRECORD_H

#include <cstdint>
#include <vector>

#include <kestrelmodel/host/Database/DbDomain.h>
#include <kestrelmodel/host/KvExecute/KvExAction.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>
#include <kestrelmodel/host/KvHostExport.h>

class DbDatabase;
class DbDisplayNamesToNodeListsMap;

class KVHOST_API DbObjCreationRecord final : public KvExAction, public KvExOpenStepListener {
 public:
  // `anchor`: the domain of the first node (the record's object, which
  // places it in its database's history). `made`: the form (see above).
  DbObjCreationRecord(DbDomain& anchor, bool made);
  DbObjCreationRecord(const DbObjCreationRecord&) = delete;
  // An out record ends the nodes it owns.
  ~DbObjCreationRecord() override;

  bool isMade() const { return made_; }
  // The database of the record's nodes (its anchor's).
  DbDatabase* database() const { return database_; }
  size_t size() const { return nodes_.size(); }
  DbObj& node(size_t i) const { return *nodes_[i]; }
  // Adds a node just made (to a made record); `finalTag` is the tag it gets
  // at the commit when it has tag 2 now and a transaction is open.
  void add(DbObj& node, ApiObjBehaviorTag finalTag);

  bool act() override;
  RTAutoPtr<KvExAction> createUndoAction() override;
  // Each node's observers are told by the record itself.
  KvExObserverBaseExecuter* nestedObserversExecuter() override;
  size_t historyBytes() const override;
  // "create 2.1", or "create 1000 objects in 2", in either form.
  std::string historyLabel(bool redoing) const override;
  void openStepEnded(bool committed) override;

 private:
  bool deleteNodes();
  bool putNodesBack();
  static bool inPlace(const DbObj& n);

  std::vector<DbObj*> nodes_;        // made: in their domains; out: owned while owns_
  // While a commit is awaited, the tag each node gets then, in runs: nodes
  // from `from` on, up to the next run, get `tag` (tag 2: none is awaited).
  // A run of creations asks for one tag, so it mostly takes one run.
  struct TagRun {
    size_t from;
    uint8_t tag;
  };
  std::vector<TagRun> finalTags_;
  bool made_;
  bool owns_ = false;                // out: the nodes are this record's
  DbObjCreationRecord* opposite_ = nullptr;  // the undo made for the coming act
  DbDatabase* database_;  // the anchor's: its nodes are all of it
  DbDisplayNamesToNodeListsMap* bulkIndex_ = nullptr;  // in bulk until the open step ends
};

// Records the creation of `node` (just made and in its domain) where the
// next undo action goes: into the made record recorded just before there
// when one is of the same database, else as a new record. `finalTag`: see
// DbObjCreationRecord::add. `after`: undo actions of what was done on the way
// to other nodes; with them the creation is one nested undo that runs them
// first, then deletes the node.
KVHOST_API void dbObjRecordCreation(DbObj& node, ApiObjBehaviorTag finalTag, std::vector<RTAutoPtr<KvExAction>> after = {});

#endif
