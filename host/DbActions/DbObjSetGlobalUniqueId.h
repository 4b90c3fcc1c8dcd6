// The undoable change of an object's global unique id. Its undo sets the id
// the object had before.
#ifndef KV_HOST_DBACTIONS_DBOBJSETGLOBALUNIQUEID_H
#define KV_HOST_DBACTIONS_DBOBJSETGLOBALUNIQUEID_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>
#include <kestrelmodel/host/KvExecute/KvExAction.h>

class KVHOST_API DbObjSetGlobalUniqueId : public KvExAction {
 public:
  // `object` must outlive the action.
  DbObjSetGlobalUniqueId(DbObj& object, const ApiGlobalUniqueId& id) : KvExAction(object), id_(id) {}
  DbObjSetGlobalUniqueId(const DbObjSetGlobalUniqueId&) = default;
  ~DbObjSetGlobalUniqueId() override;

  const ApiGlobalUniqueId& globalUniqueId() const { return id_; }

  // Sets the id; never fails.
  bool act() override;
  RTAutoPtr<KvExAction> createUndoAction() override;
  bool changesOnlyItsObject() const override { return true; }
  bool undoChangesOnlyItsObject() const override { return true; }

 private:
  ApiGlobalUniqueId id_;
};

#endif
