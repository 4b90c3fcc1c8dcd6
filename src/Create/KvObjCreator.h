// The creator side of making a model object. Its act gives the new KvObj its
// display name (entered in the database's display-name index) and its global
// unique id, then hands over to specificAct. Which aspect actions run and how
// a creation is undone are left to the classes derived from it: it is
// abstract. It never owns its object.
#ifndef KV_SRC_CREATE_KVOBJCREATOR_H
#define KV_SRC_CREATE_KVOBJCREATOR_H

#include <kestrelmodel/host/ApiBaseKv/ApiObjectCreationData.h>
#include <kestrelmodel/host/DbActions/DbObjCreator.h>
#include <kestrelmodel/Export/KvExport.h>
#include <kestrelmodel/host/RW/RWClassicCString.h>

class KvObj;

class KV_API KvObjCreator : public DbObjCreator {
 public:
  // The behaviour tag, name and id from `data`.
  KvObjCreator(DbObj& object, const ApiObjectCreationData& data);
  // Behaviour tag 0 (persistent), the all-zero id.
  KvObjCreator(DbObj& object, const RWClassicCString& name);
  // No object yet (the allocator points the creator at the new node).
  explicit KvObjCreator(const ApiObjectCreationData& data);
  explicit KvObjCreator(const RWClassicCString& name);
  KvObjCreator();
  KvObjCreator(const KvObjCreator& other);
  ~KvObjCreator() override = default;

  // Takes the behaviour tag, the name and the id from `data`.
  void setCreationData(const ApiObjectCreationData& data);
  // The same, and makes `object` the one the creator works on.
  void setCreationData(DbObj& object, const ApiObjectCreationData& data);
  void setGlobalUniqueId(const ApiGlobalUniqueId& id) { globalUniqueId_ = id; }
  const ApiGlobalUniqueId& globalUniqueId() const { return globalUniqueId_; }
  const RWClassicCString& name() const { return name_; }
  // The object as a model object; null when it is none.
  KvObj* kvObject() const;

  // Sets the name and the id (also an empty name, an all-zero id) and
  // answers specificAct's answer. False when the object is no model object.
  bool act() override;
  bool specificAct() override;

  // Left to the derived class.
  KvExAspectActionList& aspectActionTypeList() const override = 0;
  RTAutoPtr<KvExAction> createUndoAction() override = 0;

 private:
  RWClassicCString name_;               // narrow (UTF-8) display name
  ApiGlobalUniqueId globalUniqueId_;    // all zero by default
};

#endif
