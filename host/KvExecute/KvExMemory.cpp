#include <kestrelmodel/host/KvExecute/KvExMemory.h>

#include <malloc.h>

#include <kestrelmodel/host/RW/RWClassicWString.h>

size_t kvExBlockBytes(const void* p) { return p ? malloc_usable_size(const_cast<void*>(p)) : 0; }

size_t kvExStringBytes(const std::string& s) {
  // Beyond the short-string buffer the text has a block of its own.
  return s.capacity() > 15 ? kvExBlockBytes(s.data()) : 0;
}

size_t kvExStringShareBytes(const RWClassicWString& s) {
  uint32_t holders = s.holders();
  return holders ? kvExBlockBytes(s.block()) / holders : 0;
}
