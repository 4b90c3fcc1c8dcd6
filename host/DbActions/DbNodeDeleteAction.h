// The deletion of one node with everything below it, as an undoable action.
// act runs the remover action (display-name index) of each node of the
// subtree, then takes the node out of its domain. The node is not destroyed:
// the undo action (a DbNodeReattachAction) owns it from then on and puts it
// back under its own key; destroying that undo action without running it
// (history dropped) destroys the node, unless an earlier reattach action of
// the same node that a kept step holds can still put it back. Internal to
// host/DbActions.
#ifndef KV_HOST_DBACTIONS_DBNODEDELETEACTION_H
#define KV_HOST_DBACTIONS_DBNODEDELETEACTION_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/KvExecute/KvExNestedAction.h>

class DbNodeReattachAction;

class KVHOST_API DbNodeDeleteAction : public KvExNestedAction {
 public:
  explicit DbNodeDeleteAction(DbObj& node) : KvExNestedAction(node) {}
  bool preExecute() override;
  bool act() override;
  RTAutoPtr<KvExAction> createUndoAction() override;

 private:
  DbNodeReattachAction* undo_ = nullptr;  // made by createUndoAction, owned by its RTAutoPtr
};

class KVHOST_API DbNodeReattachAction : public KvExAction {
 public:
  explicit DbNodeReattachAction(DbObj& node) : KvExAction(node) {}
  // A copy holds nothing: the node has one holder at most.
  DbNodeReattachAction(const DbNodeReattachAction& other);
  // Ends the node when it still holds it (the deletion was never undone),
  // unless another reattach action that has put the node back before is
  // still kept: that one holds it from then on.
  ~DbNodeReattachAction() override;
  bool act() override;
  RTAutoPtr<KvExAction> createUndoAction() override;
  // Set once the node is out of its domain: this action holds it from then on.
  void takeNode() { owns_ = true; }

 private:
  bool owns_ = false;
  bool putBack_ = false;  // has put the node back, and is listed as such
};

#endif
