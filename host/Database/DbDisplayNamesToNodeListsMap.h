// The display-name index of a database: display name -> the nodes bearing it.
// Average constant time for insert, remove, rename and lookup, however many
// nodes share a name.
//
// Storage: an open-addressing table (linear probing, backward-shift removal,
// at most 3/4 full) of {name, nodes} entries, 16 bytes each, and beside it an
// array of the names' 32-bit hashes. The name shares its text block with the
// node's own name. Probes, growth and removal read the dense hash array and
// touch a stored name's text only when the hashes agree. One node is kept
// inline; two or more go to a list, which past a few dozen nodes also keeps
// each node's position so that removal stays constant time. The order of a
// name's nodes is unspecified.
#ifndef KV_HOST_DATABASE_DBDISPLAYNAMESTONODELISTSMAP_H
#define KV_HOST_DATABASE_DBDISPLAYNAMESTONODELISTSMAP_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <kestrelmodel/host/RW/RWClassicWString.h>

class DbNode;

class KVHOST_API DbDisplayNamesToNodeListsMap {
 public:
  DbDisplayNamesToNodeListsMap() = default;
  DbDisplayNamesToNodeListsMap(const DbDisplayNamesToNodeListsMap&) = delete;
  DbDisplayNamesToNodeListsMap& operator=(const DbDisplayNamesToNodeListsMap&) = delete;
  ~DbDisplayNamesToNodeListsMap();

  // Adds `node` under `name`; nothing happens when it is there already.
  void insertNode(const RWClassicWString& name, DbNode* node);
  // Takes `node` out from under `name`; false when it was not there.
  bool removeNode(const RWClassicWString& name, DbNode* node);
  // Moves `node` from `oldName` to `newName` (it need not have been under
  // `oldName`: it ends up under `newName` alone of the two).
  void renameNode(const RWClassicWString& oldName, DbNode* node, const RWClassicWString& newName);

  // The nodes bearing `name` (none: empty).
  std::vector<DbNode*> nodes(const RWClassicWString& name) const;
  // A node bearing `name` (the only one when one does), null when none.
  // Makes no copy: the look-up of a name as a user types it.
  DbNode* firstNode(const RWClassicWString& name) const;
  // How many nodes bear `name`.
  size_t count(const RWClassicWString& name) const;
  bool contains(const RWClassicWString& name, const DbNode* node) const;
  // Number of distinct names, and of (name, node) entries.
  size_t nameCount() const { flush(); return used_; }
  size_t entryCount() const { flush(); return entries_; }
  void clear();
  // Makes room for `names` distinct names in all, so that inserting up to
  // that many rehashes nothing (a reader that knows how many nodes it is
  // about to name asks for them at once). Never shrinks.
  void reserve(size_t names);
  // Calls f(name, node) for every entry.
  void forEach(const std::function<void(const RWClassicWString&, DbNode*)>& f) const;
  // Heap bytes used by the index itself (not the shared name blocks).
  size_t heapBytes() const;

  // Inserts in bulk, for many names made together (a copy, a read): from
  // beginBulk on, insertNode only notes the entry with its name's hash, and
  // so does renameNode of a node from the empty name while no entry bears
  // it (a new object's first naming). endBulk, or any other call on the
  // index before it, puts the noted entries in at once, fetching the slots
  // of those to come while it fills one, instead of waiting for each slot's
  // cache miss in turn. Every answer is the one without bulk. No nesting.
  void beginBulk() { bulk_ = true; }
  void endBulk() {
    flush();
    bulk_ = false;
  }

 private:
  struct List;
  struct Slot {
    RWClassicWString name;
    uintptr_t nodes = 0;  // 0 empty; a DbNode* (low bit 0), or a List* | 1
  };
  // Never 0: a hash of 0 in hashes_ marks a free slot.
  static uint32_t hashOf(const RWClassicWString& name) {
    uint32_t h = static_cast<uint32_t>(name.hash());
    return h ? h : 1;
  }
  static bool isList(uintptr_t v) { return v & 1; }
  static List* asList(uintptr_t v) { return reinterpret_cast<List*>(v & ~uintptr_t{1}); }
  static DbNode* asNode(uintptr_t v) { return reinterpret_cast<DbNode*>(v); }
  template <class F>
  static void forEachNode(uintptr_t v, F f);
  static void freeNodes(uintptr_t v);

  // Index of the slot holding `name`, or of the empty slot where it would go.
  size_t find(const RWClassicWString& name, uint32_t hash) const;
  void grow();
  // Rehashes every name into a table of `size` slots (a power of two).
  void rehash(size_t size);
  void eraseSlot(size_t i);
  // insertNode with the name's hash known; the name is taken over.
  void insertHashed(RWClassicWString name, DbNode* node, uint32_t hash);

  // Puts the noted entries in (a no-op when none): the index's contents
  // are the same before and after, so const members call it too.
  void flush() const {
    if (!pending_.empty()) const_cast<DbDisplayNamesToNodeListsMap*>(this)->insertPending();
  }
  void insertPending();
  struct Pending {
    RWClassicWString name;
    DbNode* node;
    uint32_t hash;
  };

  std::vector<Slot> slots_;       // size 0 or a power of two
  std::vector<uint32_t> hashes_;  // hashes_[i]: the hash of slots_[i].name, 0 when the slot is free
  size_t used_ = 0;
  bool hasEmptyName_ = false;  // some slot holds the empty name
  size_t entries_ = 0;
  bool bulk_ = false;
  bool pendingEmptyName_ = false;  // some noted entry has the empty name
  std::vector<Pending> pending_;   // noted in bulk, not yet in the table
};

#endif
