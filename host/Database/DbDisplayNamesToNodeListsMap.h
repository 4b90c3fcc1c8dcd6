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
  // How many nodes bear `name`.
  size_t count(const RWClassicWString& name) const;
  bool contains(const RWClassicWString& name, const DbNode* node) const;
  // Number of distinct names, and of (name, node) entries.
  size_t nameCount() const { return used_; }
  size_t entryCount() const { return entries_; }
  void clear();
  // Makes room for `names` distinct names in all, so that inserting up to
  // that many rehashes nothing (a reader that knows how many nodes it is
  // about to name asks for them at once). Never shrinks.
  void reserve(size_t names);
  // Calls f(name, node) for every entry.
  void forEach(const std::function<void(const RWClassicWString&, DbNode*)>& f) const;
  // Heap bytes used by the index itself (not the shared name blocks).
  size_t heapBytes() const;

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
  // insertNode with the name's hash known.
  void insertHashed(const RWClassicWString& name, DbNode* node, uint32_t hash);

  std::vector<Slot> slots_;       // size 0 or a power of two
  std::vector<uint32_t> hashes_;  // hashes_[i]: the hash of slots_[i].name, 0 when the slot is free
  size_t used_ = 0;
  bool hasEmptyName_ = false;  // some slot holds the empty name
  size_t entries_ = 0;
};

#endif
