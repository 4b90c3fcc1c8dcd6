// The allocator side of making an object: create(creator) makes a new node in
// the allocator's domain and lets the creator (DbObjCreator) fill it. The
// allocator is an action on its domain; create runs it with execute, so a
// creation is one undoable step (or part of the open transaction):
//
//   1. the node is made by the node factory from objType() and added to the
//      domain, under the prototype key when one was given (a key in use fails
//      the creation: nothing is made);
//   2. it gets its behaviour: tag 2 when a transaction is open (made in the
//      open transaction; persistent or not as the creator's tag is), else the
//      creator's tag. At the outermost commit of that transaction the node
//      takes the creator's tag (a node that by then is no longer in its
//      database under its key, or no longer has tag 2, is left alone);
//   3. the creator is pointed at the node (setObject) and run (execute);
//   4. approvePostCreate is asked.
//
// A failing creator or a refused approval takes the creation back: what the
// creator did is undone and the node is deleted (without delete alerting: no
// one was told of it as existing). The creation's undo is plain data: the
// node joins a DbObjCreationRecord (one for a run of creations in a row),
// recorded where this run's undo would go; undoing it deletes the node with
// alerting, redoing puts it back with its data. What the creator and the
// approval did to the new node alone goes and comes with the node and keeps
// no undo; what they did to other nodes is recorded after the creation, so
// that it is undone first.
//
// Observers are not told by the allocator's run nor by the creator's: the
// caller tells them once the object is there, through the creator's
// delegateCreationObservers (or delegateCopyObservers for a copy).
//
// The allocator never owns the node (its domain does) nor the creator.
#ifndef KV_HOST_DBACTIONS_DBOBJALLOCATOR_H
#define KV_HOST_DBACTIONS_DBOBJALLOCATOR_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/Database/DbDomain.h>
#include <kestrelmodel/host/DbActions/DbObjCreator.h>
#include <kestrelmodel/host/KvExecute/KvExNestedAction.h>

class KVHOST_API DbObjAllocator : public KvExAction {
 public:
  // Makes nodes in `domain`, which must outlive the allocator. A prototype
  // key of 0 means none: the domain gives the next free one.
  explicit DbObjAllocator(DbDomain& domain, ApiProtoKey protoKey = 0);
  // `domain` may be null: the allocator then works in no domain and every
  // create answers null.
  explicit DbObjAllocator(DbDomain* domain, ApiProtoKey protoKey = 0);
  // Copies the domain and the prototype key; the copy has made nothing yet.
  DbObjAllocator(const DbObjAllocator& other);
  ~DbObjAllocator() override = default;

  // Makes, fills and approves a new node as above. Answers it, or null when
  // anything failed (reported to apiErr where the allocator refused; a
  // creator or approval refuses for itself). `creator` is left pointing at
  // the new node, or at no object after a failure.
  DbObj* create(DbObjCreator& creator);

  // Null when the allocator works in no domain.
  DbDomain* domain() const { return domain_; }
  ApiProtoKey protoKey() const { return protoKey_; }
  bool hasProtoKey() const { return protoKey_.value != 0; }
  // The node the last create made; null before and after a failed one. Valid
  // while that node lives (undoing the creation ends it with the history).
  DbObj* node() const { return node_; }

  // The node type create makes. Default: the plain database object (3).
  virtual DbNode::Type objType() const;
  // Asked once the creator has filled the new node (node()); false refuses
  // the new object and takes the creation back. Default: true.
  virtual bool approvePostCreate();

  // --- KvExAction (run by create) ---
  // The allocator's run is fixed, so that create runs it in line: a derived
  // allocator chooses the node type and the approval, nothing else.
  bool canExecute() final;
  bool preExecute() final { return true; }
  bool act() final;
  // None: the creation is recorded by create (DbObjCreationRecord).
  RTAutoPtr<KvExAction> createUndoAction() final;
  // The empty list (locked: no aspect action runs).
  KvExAspectActionList& aspectActionTypeList() const final;
  // What the creator's run records goes here, after the node's deletion, so
  // that undoing the creation undoes the creator's work before the node goes.
  KvExNestedInvoker* nestedInvoker() final { return &invoker_; }
  const KvExNodeBehavior* getBehavior() const final { return nullptr; }
  // The ignoring executer (see above).
  KvExObserverBaseExecuter* nestedObserversExecuter() final;
  bool postExecute() final { return true; }
  bool isDatabaseModifyingAction() const final { return true; }
  bool shouldInsertUndoAction() const final { return true; }

 private:
  // Undoes what the creator did and deletes the new node for good.
  void discardNode();

  DbDomain* domain_;                 // not owned; null: no domain
  ApiProtoKey protoKey_;             // 0: none
  DbObj* node_ = nullptr;            // not owned
  DbObjCreator* creator_ = nullptr;  // set for the length of create
  ApiObjBehaviorTag finalTag_ = kBehaviorPersistent;  // the creator's, for the record
  KvExNestedInvoker invoker_;
  std::vector<RTAutoPtr<KvExAction>> innerUndos_;  // from act to the end of create
};

#endif
