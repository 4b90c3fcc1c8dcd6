// The model object: a database object (node type 4) with a display name and a
// description. It keeps its database's display-name index in step with its
// display name. Made by the node factory's allocator for type 4.
//
// The setters change the object directly (no undo, no observers); the
// undoable changes are the actions in src/Modify, which end in them.
#ifndef KV_SRC_MODEL_KVOBJ_H
#define KV_SRC_MODEL_KVOBJ_H

#include <typeinfo>
#include <utility>

#include <kestrelmodel/host/Database/DbObj.h>
#include <kestrelmodel/Export/KvExport.h>
#include <kestrelmodel/host/RT/RTObjAllocator.h>
#include <kestrelmodel/host/RW/RWClassicWString.h>

class KV_API KvObj : public DbObj {
 public:
  static constexpr Type kType = kModelObjType;

  // Leaves the display-name index alone: taking the object out of it is the
  // remover action's job. Inline, so that the deleting destructor runs the
  // chain without a call through the library's symbol table.
  ~KvObj() override = default;

  Type type() const override { return kType; }
  bool isDbObj() const override { return false; }
  // True when at least one aspect reports a modification in `domain`; the
  // name and the description do not count.
  bool isModified(const DbDomain& domain) const override;

  // `object` as a model object, or null; a plain KvObj without a dynamic_cast.
  static KvObj* cast(IdxObject& object) {
    return typeid(object) == typeid(KvObj) ? static_cast<KvObj*>(&object) : dynamic_cast<KvObj*>(&object);
  }
  const RWClassicWString& displayName() const { return displayName_; }
  const RWClassicWString& description() const { return description_; }

  // Renames the object in its database's display-name index (old name, this,
  // new name), then stores the name. An object in no database just stores it.
  void setDisplayName(const RWClassicWString& name);
  // The same, taking the text over (a name made for the object alone).
  void setDisplayName(RWClassicWString&& name);
  // Stores the text; the index is not involved.
  void setDescription(const RWClassicWString& text);
  // The same, taking the text over.
  void setDescription(RWClassicWString&& text) { description_ = std::move(text); }

  // New undoable actions, owned by the caller, that put this object into its
  // database's display-name index and take it out, under the name it has
  // when they act.
  RTAutoPtr<DbAction> createDbDisplayNameMapAdder() override;
  RTAutoPtr<DbAction> createDbDisplayNameMapRemover() override;

  // Persistence. The reader is the process's one KvObjReader, re-pointed at
  // this object and the reading action (the database's DbReader); the
  // pointer returned does not own it. Empty when the reading action is no
  // DbReader.
  RTAutoPtr<DbAction> createReader(DbAction& readingAction) override;
  // A new KvObjWriter for this object, owned by the caller; empty when the
  // writing action is no DbWrite.
  RTAutoPtr<DbAction> createWriter(DbAction& writingAction) const override;
  // kvObjWriteList for a plain KvObj, whose KvObjWriter only writes the
  // records; null for a class derived from it, which may write otherwise.
  const KvExAspectActionList* stockWriterAspects() const override;
  // The base's commands, then the display-name command at element 0 and
  // the description command at element 1 (see KvObjDisplayNameCommand.h).
  void getDerivedCommands(IdxCommandVector& commands) override;
  // The display name (into the index, as setDisplayName) and the
  // description of `from`, sharing their texts. Only for a plain KvObj: a
  // class derived from it, with records of its own, answers for itself.
  bool copySpecificData(const IdxObject& from) override;

 protected:
  // Model objects are made by the node factory's allocator for type 4;
  // classes derived from KvObj (an application's own model objects) build
  // this part.
  KvObj();

 private:
  friend class RTObjAllocator<DbNode, KvObj>;

  RWClassicWString displayName_;
  RWClassicWString description_;
};

#endif
