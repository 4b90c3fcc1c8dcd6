// Finds the KvExAction in a DbAction that a node handed out (its reader or
// writer), remembering the answer per class: a file of a million nodes
// hands out a million actions of a handful of classes, and a dynamic_cast
// across the libraries' type information costs several string comparisons
// each time. The offset of a base within an object depends only on the
// object's class, so one cast per class serves every object of it.
// Internal to host/DbActions.
#ifndef KV_HOST_DBACTIONS_DBACTIONCAST_H
#define KV_HOST_DBACTIONS_DBACTIONCAST_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cstddef>
#include <typeinfo>

#include <kestrelmodel/host/KvExecute/KvExAction.h>

class KVHOST_API DbActionCast {
 public:
  // `action` as a KvExAction; null for null or for an action that is none.
  KvExAction* operator()(DbAction* action) {
    if (!action) return nullptr;
    const std::type_info* type = &typeid(*action);
    if (type != type_) {
      type_ = type;
      KvExAction* a = dynamic_cast<KvExAction*>(action);
      isAction_ = a != nullptr;
      offset_ = a ? reinterpret_cast<char*>(a) - reinterpret_cast<char*>(action) : 0;
    }
    return isAction_ ? reinterpret_cast<KvExAction*>(reinterpret_cast<char*>(action) + offset_) : nullptr;
  }

 private:
  const std::type_info* type_ = nullptr;  // the class asked about last
  bool isAction_ = false;
  std::ptrdiff_t offset_ = 0;
};

#endif
