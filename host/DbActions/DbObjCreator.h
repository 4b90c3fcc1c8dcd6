// The creator side of making an object: once an allocator (DbObjAllocator)
// has made the new node, it points the creator at it (setObject) and runs it
// with execute; the creator's act fills the object. A creator knows the
// behaviour tag the object is to have and, when the object is a copy, the
// identifier of the object it is copied from (originId; null otherwise).
//
// A creator may be built before its object exists: it then refers to no
// object (hasObject() is false) and refuses to run until it is given one.
// It never owns its object (the object's domain does).
#ifndef KV_HOST_DBACTIONS_DBOBJCREATOR_H
#define KV_HOST_DBACTIONS_DBOBJCREATOR_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>
#include <kestrelmodel/host/ApiBaseKv/ApiObjBehaviorTag.h>
#include <kestrelmodel/host/KvExecute/KvExAction.h>

class KVHOST_API DbObjCreator : public KvExAction {
 public:
  // No object yet.
  explicit DbObjCreator(ApiObjBehaviorTag tag = kBehaviorPersistent);
  // `object` must outlive the creator's runs.
  explicit DbObjCreator(DbObj& object, ApiObjBehaviorTag tag = kBehaviorPersistent);
  DbObjCreator(const DbObjCreator& other);
  ~DbObjCreator() override;

  bool hasObject() const;
  ApiObjBehaviorTag behaviorTag() const { return tag_; }
  void setBehaviorTag(ApiObjBehaviorTag tag) { tag_ = tag; }
  // The object a copy is made from; a null id when the creator makes a new
  // object rather than a copy.
  const ApiId& originId() const { return originId_; }
  void setOriginId(const ApiId& id) { originId_ = id; }
  bool isCopy() const { return !originId_.isNull(); }

  // Tell the observers of the new object's domain (and those of every node),
  // through objModified with the new object's identifier, that the object
  // was made (delegateCreationObservers) or made as a copy
  // (delegateCopyObservers). The creator's own run is told to no one: whoever
  // makes the object calls one of these once it is there. False when an
  // observer refused, or when the creator stands on no object in a domain.
  virtual bool delegateCreationObservers();
  virtual bool delegateCopyObservers();
  // The filling particular to the derived class; true by default. A false
  // answer fails the creation.
  virtual bool specificAct() { return true; }

  // --- KvExAction ---
  // Refuses (with a report to apiErr) while the creator has no object.
  bool canExecute() override;
  // Runs specificAct. Classes that fill more override it.
  bool act() override;
  // dbObjCopyList for a copy, dbObjCreateList otherwise: the aspect actions
  // modules register for new objects and for copies (DbAspectCopy).
  KvExAspectActionList& aspectActionTypeList() const override;
  // The ignoring executer (see delegateCreationObservers).
  KvExObserverBaseExecuter* nestedObserversExecuter() override;

 private:
  ApiObjBehaviorTag tag_;
  ApiId originId_;
};

// A process-lifetime object in no database that actions built before their
// object exists refer to until they get one. Nothing may change it; the
// actions that use it check for it before they act.
KVHOST_API DbObj& dbActionsNoObject();

#endif
