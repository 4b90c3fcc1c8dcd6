// Makes nodes by node type code, through the allocators registered with it.
// It keeps a clone of each allocator (never a pointer to the one given).
// Types 2 (domain) and 3 (plain object) are registered from the start.
#ifndef KV_HOST_DATABASE_DBNODEFACTORY_H
#define KV_HOST_DATABASE_DBNODEFACTORY_H

#include <kestrelmodel/host/KvHostExport.h>

#include <atomic>
#include <memory>
#include <unordered_map>

#include <kestrelmodel/host/Database/DbNode.h>

class DbDomain;

class KVHOST_API DbNodeFactory {
 public:
  static DbNodeFactory& the();

  // Keeps a clone of `allocator` for `type`, replacing an earlier one.
  // Answers true when the type had no allocator before; false for a null one.
  bool addAllocator(long type, const RTBaseObjAllocator<DbNode>* allocator);
  bool hasAllocator(long type) const { return allocators_.count(type) != 0; }
  // A new node of `type`, owned by the caller (until a domain takes it);
  // null when no allocator is registered for it. Made in the current node
  // arena of the thread (the process's, unless a DbNodeArenaScope says).
  DbNode* create(long type) const;
  // The same, made for `domain`: in the arena of the domain's database
  // (the current one when the domain is in none), beside its other nodes.
  DbNode* create(long type, DbDomain* domain) const;

 private:
  DbNodeFactory();
  using Allocators = std::unordered_map<long, std::unique_ptr<RTBaseObjAllocator<DbNode>>>;
  Allocators allocators_;
  // The entry of the type last asked for (creations come in runs of one
  // type); the map's entries stay where they are as it grows. Atomic only
  // so that readers on several threads may each replace it.
  mutable std::atomic<const Allocators::value_type*> last_{nullptr};
};

#endif
