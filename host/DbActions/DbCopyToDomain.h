// DbCopyToDomain: copies what lies below a domain (a whole database, say)
// into another domain in memory, as one undoable action on the target, run
// with execute. The result is what writing the source domain to a file and
// reading that file in with DbReadAndCopy would give, without the file:
//
//   - the nodes at the top of the source get fresh key components in the
//     target (the next free ones, in key order); the nodes below keep theirs;
//   - every node is made by the node factory by its type code and gets the
//     origin's object type, global unique id, behaviour (a node made in the
//     open transaction, tag 2, as what it will be at the commit, as in a
//     file: the copy is made by this action), application objects and
//     attributes at the
//     levels the copy shares with the source (its own domains up to the
//     target; those above the source stay behind, as in a file); aspects
//     stay behind too;
//   - the data of the node's own class comes from copySpecificData (a model
//     object's name enters the target database's display-name index there);
//     a class with records that cannot copy itself fails the copy;
//   - the key map gets, for each node at the top, its component in the
//     source -> its new key in the target database, so a key taken from the
//     source domain, with its first component looked up, names the copy.
//
// Whole or nothing: on failure nothing stays in the target (index entries
// included) and the key map is as it was. Refused, with a report to apiErr:
// a target that is the source or lies below it
// (DBACTIONS_COPY_INTO_ITSELF), a target in no database
// (DBACTIONS_COPY_WITHOUT_DATABASE), a target without enough free key
// components (DBACTIONS_COPY_NO_KEYS_LEFT), a node whose class cannot copy
// itself (DBACTIONS_COPY_NOT_COPYABLE).
//
// Undo takes the copies out again (their names through their remover
// actions, then the nodes) and holds them; redo puts them back. Observers
// hear of the target domain's change once (objModified), not of each node.
// The action refers to the source, the target and the map and owns none.
#ifndef KV_HOST_DBACTIONS_DBCOPYTODOMAIN_H
#define KV_HOST_DBACTIONS_DBCOPYTODOMAIN_H

#include <memory>
#include <vector>

#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>
#include <kestrelmodel/host/Database/DbDomain.h>
#include <kestrelmodel/host/DbActions/DbCopyToDomainKeyMap.h>
#include <kestrelmodel/host/KvExecute/KvExNestedAction.h>
#include <kestrelmodel/host/KvHostExport.h>

class DbCopiedNodesRemoveAction;
// The top nodes of a copy, shared by the copy, its undo and their redo.
using DbCopiedNodes = std::shared_ptr<const std::vector<DbNode*>>;

class KVHOST_API DbCopyToDomain : public KvExAction {
 public:
  using KeyMap = DbCopyToDomainKeyMap;

  // All three must outlive the action.
  DbCopyToDomain(const DbDomain& source, DbDomain& target, KeyMap& keyMap);
  ~DbCopyToDomain() override;

  // The nodes at the top of the last copy made, in key order; empty before.
  const std::vector<DbNode*>& copiedTopNodes() const { return top_ ? *top_ : none_; }

 protected:
  bool canExecute() override;
  bool act() override;
  RTAutoPtr<KvExAction> createUndoAction() override;

 private:
  DbDomain& target() const { return static_cast<DbDomain&>(object()); }
  // Gives `copy` (`depth` levels below the target) the data of `origin`.
  // False (reported) on failure.
  bool copyData(const DbNode& origin, DbNode& copy, size_t depth);
  // copyData for `copy` at the top, then copies of everything below
  // `origin` attached below it.
  bool copySubtree(const DbNode& origin, DbNode& copy);
  void report(const char* code, int line, const std::string& detail);

  const DbDomain& source_;
  KeyMap& keyMap_;  // not owned
  DbCopiedNodes top_;
  static const std::vector<DbNode*> none_;
  DbCopiedNodesRemoveAction* undo_ = nullptr;    // made by createUndoAction, owned by its RTAutoPtr
  // The node types met and whether their records need copySpecificData.
  std::vector<std::pair<DbNode::Type, bool>> types_;
};

// The undo of a copy: takes the copied nodes at the top (and all below them)
// out of the target, their index entries first (each node's remover action,
// run nested), and holds them from then on. Internal to host/DbActions.
class KVHOST_API DbCopiedNodesRemoveAction : public KvExNestedAction {
 public:
  explicit DbCopiedNodesRemoveAction(DbDomain& target, DbCopiedNodes nodes = {})
      : KvExNestedAction(target), nodes_(std::move(nodes)) {}
  void setNodes(DbCopiedNodes nodes) { nodes_ = std::move(nodes); }
  bool preExecute() override;
  bool act() override;
  RTAutoPtr<KvExAction> createUndoAction() override;

 private:
  DbCopiedNodes nodes_;
  class DbCopiedNodesReattachAction* undo_ = nullptr;  // owned by its RTAutoPtr
};

// Puts taken-out copies back (their index entries come back through the
// nested undo of the removal). Destroys the nodes when it still holds them.
class KVHOST_API DbCopiedNodesReattachAction : public KvExAction {
 public:
  DbCopiedNodesReattachAction(DbDomain& target, DbCopiedNodes nodes) : KvExAction(target), nodes_(std::move(nodes)) {}
  ~DbCopiedNodesReattachAction() override;
  bool act() override;
  RTAutoPtr<KvExAction> createUndoAction() override;
  void takeNodes() { owns_ = true; }

 private:
  DbCopiedNodes nodes_;
  bool owns_ = false;
};

#endif
