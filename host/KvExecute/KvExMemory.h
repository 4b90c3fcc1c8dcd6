// Sizes of what undo histories keep, as the allocator itself counts them:
// a block's usable size (malloc_usable_size) rather than sizeof, so that the
// bytes a history reports agree with the heap it holds.
#ifndef KV_HOST_KVEXECUTE_KVEXMEMORY_H
#define KV_HOST_KVEXECUTE_KVEXMEMORY_H

#include <cstddef>
#include <string>

class DbNode;
class RWClassicWString;

// The usable size of the heap block at `p` (the start of an allocation);
// 0 for null.
size_t kvExBlockBytes(const void* p);
// The heap block of a polymorphic object, found from any of its bases.
template <class T>
size_t kvExObjectBytes(const T* p) {
  return p ? kvExBlockBytes(dynamic_cast<const void*>(p)) : 0;
}
// The heap a string holds beyond itself (none while it is short).
size_t kvExStringBytes(const std::string& s);
// The heap a wide string holds when it is the only holder of its block; a
// block shared with others (the object's own name, say) is theirs.
size_t kvExSoleStringBytes(const RWClassicWString& s);
// "2.1": the node's key, for labels.
std::string kvExKeyText(const DbNode& node);

#endif
