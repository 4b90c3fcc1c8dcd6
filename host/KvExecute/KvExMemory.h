// Sizes of what undo histories keep, as the allocator itself counts them:
// a block's usable size (malloc_usable_size) rather than sizeof, so that the
// bytes a history reports agree with the heap it holds.
#ifndef KV_HOST_KVEXECUTE_KVEXMEMORY_H
#define KV_HOST_KVEXECUTE_KVEXMEMORY_H

#include <cstddef>
#include <string>
#include <type_traits>

#include <kestrelmodel/host/KvHostExport.h>

class DbNode;
class RWClassicWString;

// The bytes the heap block at `p` (the start of an allocation) takes: its
// usable size and the allocator's header; 0 for null.
KVHOST_API size_t kvExBlockBytes(const void* p);
// The bytes of the node whose whole object starts at `whole`: its slot in a
// node arena, or its heap block.
KVHOST_API size_t kvExNodeBytes(const void* whole);
// The heap block of a polymorphic object, found from any of its bases.
template <class T>
size_t kvExObjectBytes(const T* p) {
  if (!p) return 0;
  if constexpr (std::is_convertible_v<const T*, const DbNode*>) return kvExNodeBytes(dynamic_cast<const void*>(p));
  else return kvExBlockBytes(dynamic_cast<const void*>(p));
}
// The heap a string holds beyond itself (none while it is short).
KVHOST_API size_t kvExStringBytes(const std::string& s);
// A wide string's share of its block: the block's size divided by the
// strings that share it (the object's own name, the index, other undo
// actions), so that the shares of all holders add up to the block.
KVHOST_API size_t kvExStringShareBytes(const RWClassicWString& s);

#endif
