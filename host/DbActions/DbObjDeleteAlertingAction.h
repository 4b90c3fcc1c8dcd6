// Actions that alert before they act on a node that may go away. The run
// (act) is:
//   1. the alert requisites: preComputeDeleteRequisites, computeAlertRequisites
//      (by default the object's id and the ids of every node below it),
//      postComputeDeleteRequisites;
//   2. the alert: every registered DbDeleteAlertListener hears the ids and may
//      refuse, which fails the action;
//   3. deleteAlertingActionSpecificAct, the derived class's work;
//   4. when the action was made to delete its object, the deletion: the
//      display-name index entries of the object and everything below it go
//      (their remover actions), then the object leaves its domain;
//   5. setDeleteAlertingUndoActionData.
// It is a nested action: whatever ran inside (the specific act's own actions,
// the removers, the deletion) is undone as one by its undo, and a deleted
// object comes back under its own key with its data and index entries.
#ifndef KV_HOST_DBACTIONS_DBOBJDELETEALERTINGACTION_H
#define KV_HOST_DBACTIONS_DBOBJDELETEALERTINGACTION_H

#include <kestrelmodel/host/KvHostExport.h>

#include <vector>

#include <kestrelmodel/host/KvExecute/KvExNestedAction.h>
#include <kestrelmodel/host/RW/RWCollections.h>

// Hears of nodes about to be deleted (or acted on by an alerting action).
class KVHOST_API DbDeleteAlertListener {
 public:
  virtual ~DbDeleteAlertListener() = default;
  // `ids`: the nodes concerned; `deleting`: whether they are being deleted.
  // False refuses and fails the action.
  virtual bool deleteAlert(const RWClassicTValSlist<ApiId>& ids, bool deleting) = 0;

  // Listeners are not owned; remove one before it ends.
  static void addListener(DbDeleteAlertListener* l);
  static void removeListener(DbDeleteAlertListener* l);
};

class KVHOST_API DbObjDeleteAlertingAction : public KvExNestedAction {
 public:
  // `deletesObject`: step 4 runs (the object is deleted after the specific act).
  DbObjDeleteAlertingAction(DbObj& object, bool deletesObject);
  DbObjDeleteAlertingAction(const DbObjDeleteAlertingAction& other);
  ~DbObjDeleteAlertingAction() override;

  bool act() override;
  // Fails when the object is to be deleted but is a database or in no domain.
  bool preExecute() override;

  virtual bool computeAlertRequisites(DbObj& object, RWClassicTValSlist<ApiId>& ids);
  virtual bool deleteAlertingActionSpecificAct() { return true; }
  virtual void setDeleteAlertingUndoActionData() {}
  virtual void preComputeDeleteRequisites(ApiId id, RWClassicTValSlist<ApiId>& ids);
  virtual void postComputeDeleteRequisites(ApiId id, RWClassicTValSlist<ApiId>& ids);

  bool deletesObject() const { return deletesObject_; }
  // The ids the last run alerted about.
  const RWClassicTValSlist<ApiId>& alertedIds() const { return alerted_; }

 private:
  bool deletesObject_;
  RWClassicTValSlist<ApiId> alerted_;
};

// Deletes an object with alerting: undoable, its undo puts the object back
// with its key, name, description, attributes and index entries.
class KVHOST_API DbActionsFacadeObjDeleteWithAlert : public DbObjDeleteAlertingAction {
 public:
  explicit DbActionsFacadeObjDeleteWithAlert(DbObj& object) : DbObjDeleteAlertingAction(object, true) {}
  KvExAspectActionList& aspectActionTypeList() const override;
};

#endif
