/*
 * Turns a node type code into a new node by way of the allocator registered for it. Creation for a
 * domain first makes the arena of the domain's database current, then takes the same path as plain
 * creation. An unregistered type yields null.
 */
#include <kestrelmodel/host/Database/DbNodeFactory.h>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDomain.h>
#include <kestrelmodel/host/Database/DbNodeArena.h>

DbNodeFactory& DbNodeFactory::the() {
  static DbNodeFactory f;
  return f;
}

DbNodeFactory::DbNodeFactory() {
  addAllocator(DbNode::kDomainType, std::make_unique<RTObjAllocator<DbNode, DbDomain>>().get());
  addAllocator(DbNode::kObjType, std::make_unique<RTObjAllocator<DbNode, DbObj>>().get());
}

bool DbNodeFactory::addAllocator(long type, const RTBaseObjAllocator<DbNode>* allocator) {
  if (!allocator) return false;
  auto& slot = allocators_[type];
  bool fresh = !slot;
  slot.reset(allocator->clone());
  return fresh;
}

DbNode* DbNodeFactory::create(long type) const {
  const Allocators::value_type* e = last_.load(std::memory_order_relaxed);
  if (!e || e->first != type) {
    auto it = allocators_.find(type);
    if (it == allocators_.end()) return nullptr;
    e = &*it;
    // The map entry is remembered, not its allocator: addAllocator swaps the allocator inside the
    // entry, so a replacement is used from the next create on.
    last_.store(e, std::memory_order_relaxed);
  }
  return e->second->allocate();
}

DbNode* DbNodeFactory::create(long type, DbDomain* domain) const {
  DbDatabase* db = domain ? domain->database() : nullptr;
  if (!db) return create(type);
  DbNodeArenaScope scope(&db->nodeArena());
  return create(type);
}
