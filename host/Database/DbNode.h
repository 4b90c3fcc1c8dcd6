// A node of the object database. Every node lives in exactly one domain (its
// owning domain), which owns it; a database is the root domain and has none.
// A node's key is its owning domain's key plus one component of its own, so
// keys are paths from the database root. A node keeps only its own component
// and computes its key from its owning domain's, which the domain keeps (in
// one step, sharing that key's components): this keeps nodes small.
//
// Nodes are not copyable. A node detached from its domain (a deleted node
// kept by an undo step) keeps its key and owning-domain pointer so that it can
// be put back where it was; it is then in no domain's child list.
#ifndef KV_HOST_DATABASE_DBNODE_H
#define KV_HOST_DATABASE_DBNODE_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cstdint>

#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>
#include <kestrelmodel/host/Database/DbBehaviorTable.h>
#include <kestrelmodel/host/Database/DbNodeArena.h>
#include <kestrelmodel/host/Idx/IdxObject.h>
#include <kestrelmodel/host/RT/RTAutoPtr.h>
#include <kestrelmodel/host/RT/RTObjAllocator.h>

class AttrMgr;
class DbAction;
class DbDatabase;
class DbDatabaseMgr;
class DbDomain;
class DbIterator;
class DbNodeFilter;
class DbObj;
class KvExAspectActionList;
class KvExNodeBehavior;

class KVHOST_API DbNode : public IdxObject {
 public:
  // Node type codes.
  using Type = long;
  static constexpr Type kDatabaseType = 1;
  static constexpr Type kDomainType = 2;
  static constexpr Type kObjType = 3;       // a plain database object
  static constexpr Type kModelObjType = 4;  // the model object of the library
  static constexpr Type kInstanceMgrType = 5;

  DbNode(const DbNode&) = delete;
  DbNode& operator=(const DbNode&) = delete;
  ~DbNode() override = default;

  virtual Type type() const = 0;
  // The database that holds this node; null for a node outside any database.
  virtual DbDatabase* database();
  virtual const DbDatabase* database() const;
  virtual DbDatabaseMgr& databaseMgr();
  virtual const DbDatabaseMgr& databaseMgr() const;
  // An iterator over this node's children that pass `filter` (null: all),
  // owned by the caller. A node that is no domain has no children.
  virtual DbIterator* createIterator(const DbNodeFilter* filter) const;
  virtual bool isDomain() const { return false; }
  virtual bool isDbObj() const { return false; }
  // Non-virtual answers for hot paths such as filtered walks, where trees mix
  // node classes and virtual calls would be mispredicted node after node.
  bool isDomainNode() const { return flags_ & kDomainFlag; }
  // This node as a database object, or null.
  const DbObj* asDbObj() const;
  virtual bool isPrototypeNode() const { return false; }
  // Whether any aspect of the node is modified in `domain`.
  virtual bool isModified(const DbDomain& domain) const;
  // Whether the node goes into its database's file: persistent behaviour.
  virtual bool mayBeWritten() const;
  // The node's reader, writer and display-name index actions. The base has
  // none (empty pointers): the database's stock actions serve such nodes.
  virtual RTAutoPtr<DbAction> createReader(DbAction& readingAction);
  virtual RTAutoPtr<DbAction> createWriter(DbAction& writingAction) const;
  // When the writer createWriter makes is of the stock kind (it writes the
  // records of the class's commands and nothing else): the aspect actions it
  // runs, so that a database writer may write the records itself when none
  // is registered there. Null (the base) when the writer must run.
  virtual const KvExAspectActionList* stockWriterAspects() const;
  virtual RTAutoPtr<DbAction> createDbDisplayNameMapAdder();
  virtual RTAutoPtr<DbAction> createDbDisplayNameMapRemover();
  // Sets the node's key and owning domain (done by the domain that takes it).
  virtual void setData(const ApiKey& key, DbDomain* domain);
  // The node's attributes at the level of `level` (one of its enclosing
  // domains), owned by the node; null when it has none there. The base has
  // no attributes at all.
  virtual const AttrMgr* getLevelAttrMgr(const DbDomain& level) const;

  // The node's path from its database root (computed).
  ApiKey key() const;
  void getKey(ApiKey& out) const;
  // The owning domain; null for a database.
  DbDomain* domain() const { return domain_; }
  // The node's identifier: its database's identifier and its key. A node in
  // no database gets the null database identifier.
  void getApiId(ApiId& out) const;
  ApiId apiId() const { ApiId id; getApiId(id); return id; }
  // The node's own key component (0 for a database).
  ApiProtoKey protoKey() const { return protoKey_; }

  // The node's behaviour (persistent unless set otherwise). Never null.
  const KvExNodeBehavior* getBehavior() const { return dbBehaviorAtSlot(behaviorSlot_); }
  // `b` is one of DbBehaviorTable's behaviours; anything else (null
  // included) makes the node persistent.
  void setBehavior(const KvExNodeBehavior* b) { behaviorSlot_ = dbBehaviorSlot(b); }
  // Set while the node's creation is part of the open transaction's own
  // step (not of a nested action inside it): undoing that step deletes the
  // node, so changes to the node alone need no undo of their own there.
  // Cleared when the node leaves its domain.
  bool isCreatedInOpenStep() const { return flags_ & kCreatedInOpenStepFlag; }
  void setCreatedInOpenStep(bool on) {
    flags_ = static_cast<uint8_t>(on ? flags_ | kCreatedInOpenStepFlag : flags_ & ~kCreatedInOpenStepFlag);
  }

  // Nodes live in node arenas: a new one in the current arena of the thread
  // (DbNodeArenaScope; the database's when the node factory makes it for a
  // domain), one larger than a slot on the heap. Deleting a node frees it
  // into the arena that holds it.
  static void* operator new(size_t bytes);
  // The size is the dynamic type's, as it was at the allocation. Inline, so
  // that a node's deleting destructor goes to its arena in one call.
  static void operator delete(void* p, size_t bytes) noexcept {
    if (bytes > DbNodeArena::kMaxSlotBytes) ::operator delete(p);
    else DbNodeArena::deallocate(p);
  }

  // Registration hook of RTObjAllocator<DbNode, X>: adds a clone of the
  // allocator to the node factory.
  static void registerAllocator(long type, const RTBaseObjAllocator<DbNode>& allocator);

 protected:
  DbNode() = default;

 private:
  uint32_t protoKey_ = 0;  // the last component of the key; 0 for a database

 protected:
  static constexpr uint8_t kDomainFlag = 1;
  static constexpr uint8_t kDbObjFlag = 2;
  static constexpr uint8_t kCreatedInOpenStepFlag = 4;
  static constexpr uint8_t kExtrasFlag = 8;  // a DbObj with extras (DbObj::Extras)
  // The object type of a database object (DbObj's), kept here where it fills
  // what would be padding, when it fits in 16 bits; kWideObjType: the type
  // lies in the object's extras.
  static constexpr int16_t kWideObjType = INT16_MIN;
  int16_t objType16_ = 1;
  uint8_t flags_ = 0;  // what the node is, set by the constructors of DbObj and DbDomain

 private:
  uint8_t behaviorSlot_ = 0;  // DbBehaviorTable's number of the behaviour; 0 persistent
  DbDomain* domain_ = nullptr;  // not owned
};

#endif
