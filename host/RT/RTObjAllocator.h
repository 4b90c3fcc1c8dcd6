// Allocators of the runtime: a factory object per concrete class, kept by a
// registry (for nodes, the node factory) as clones of their own.
#ifndef KV_HOST_RT_RTOBJALLOCATOR_H
#define KV_HOST_RT_RTOBJALLOCATOR_H

#include <kestrelmodel/host/KvHostExport.h>

// Makes objects of one concrete class derived from Base.
template <class Base>
class KVHOST_API RTBaseObjAllocator {
 public:
  virtual Base* allocate() const = 0;
  // A lasting copy of this allocator, owned by the caller.
  virtual RTBaseObjAllocator* clone() const = 0;
  // Virtual so that a registry can delete the clones it keeps.
  virtual ~RTBaseObjAllocator() = default;
};

// Allocator for Derived. Constructing one with a type code registers it with
// Base's registry: Base must offer
//   static void registerAllocator(long type, const RTBaseObjAllocator<Base>&)
// which keeps a clone (the registry holds no pointer to this object).
template <class Base, class Derived>
class KVHOST_API RTObjAllocator : public RTBaseObjAllocator<Base> {
 public:
  RTObjAllocator() = default;
  explicit RTObjAllocator(long type) { Base::registerAllocator(type, *this); }
  Base* allocate() const override { return new Derived(); }
  RTBaseObjAllocator<Base>* clone() const override { return new RTObjAllocator(); }
};

#endif
