// DbObjCreator: the creator side of making a database object. Once an
// allocator (DbObjAllocator) has made the node, it points the creator at it
// (setObject) and runs it with execute; act runs specificAct, the filling
// that derived creators do. A creator carries the behaviour tag the new
// object is to have. This is the small base the readers need; creators of
// model objects derive from it.
//
// A creator made without an object stands on no object until an allocator
// points it at the new node; executing it before that fails. It refers to
// its object and does not own it. Observers are not told by the creator's
// own run: the creation's alert (delegateCreationObservers, called by
// DbObjCreateWithAlert) tells them.
#ifndef KV_HOST_DBACTIONS_DBOBJCREATOR_H
#define KV_HOST_DBACTIONS_DBOBJCREATOR_H

#include "ApiBaseKv/ApiObjBehaviorTag.h"
#include "KvExecute/KvExAction.h"

class DbObjCreator : public KvExAction {
 public:
  // No object yet.
  explicit DbObjCreator(ApiObjBehaviorTag tag = kBehaviorPersistent);
  // `object` must outlive the creator.
  DbObjCreator(DbObj& object, ApiObjBehaviorTag tag);
  DbObjCreator(const DbObjCreator& other) = default;
  ~DbObjCreator() override;

  ApiObjBehaviorTag behaviorTag() const { return tag_; }
  void setBehaviorTag(ApiObjBehaviorTag tag) { tag_ = tag; }
  // Whether the creator stands on an object.
  bool hasObject() const;

  // Runs specificAct.
  bool act() override;
  // False while the creator stands on no object.
  bool canExecute() override { return hasObject(); }
  KvExObserverBaseExecuter* nestedObserversExecuter() override;

  // Tells the observers of the new object's domain (and those of every
  // node), through objModified with the new object's identifier, that the
  // object was made. False when one refused, or when the creator stands on
  // no object in a domain.
  virtual bool delegateCreationObservers();
  // The same for an object made as a copy of another.
  virtual bool delegateCopyObservers();
  // The derived creator's filling of the new object; false fails the
  // creation. The base fills nothing.
  virtual bool specificAct() { return true; }

 private:
  ApiObjBehaviorTag tag_;
};

#endif
