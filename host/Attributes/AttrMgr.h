// A node's attributes at one level: attributes by name, owned by the
// manager. A node has one manager per level (DbObj::levelAttrMgr). An
// attribute stays at the same address until it is removed or the manager
// ends, so pointers handed out by get() stay good that long.
// Not synchronised: one thread at a time.
#ifndef KV_HOST_ATTRIBUTES_ATTRMGR_H
#define KV_HOST_ATTRIBUTES_ATTRMGR_H

#include <kestrelmodel/host/KvHostExport.h>

#include <map>
#include <memory>
#include <vector>

#include <kestrelmodel/host/Attributes/AttrObj.h>

class KVHOST_API AttrMgr {
 public:
  AttrMgr() = default;
  // A copy holds copies of the attributes.
  AttrMgr(const AttrMgr& other);
  AttrMgr& operator=(const AttrMgr& other);
  ~AttrMgr();

  // The attribute called `name`, or null. The attribute stays the manager's.
  AttrObj* get(const RWClassicCString& name) const;
  // Adds a copy of `attribute`; false, changing nothing, when its name is
  // taken or empty.
  bool add(const AttrObj& attribute);
  // Gives the attribute `name` this type and value, adding it when there is
  // none (an existing one keeps its address). Null for an empty name.
  AttrObj* set(const RWClassicCString& name, AttrObj::Type type, const RWClassicWString& value);
  // Removes and ends the attribute `name`; false when there is none.
  bool remove(const RWClassicCString& name);
  void clear() { attrs_.clear(); }

  size_t size() const { return attrs_.size(); }
  bool isEmpty() const { return attrs_.empty(); }
  // Every attribute, in the order of their names.
  std::vector<const AttrObj*> attributes() const;

 private:
  std::map<RWClassicCString, std::unique_ptr<AttrObj>> attrs_;
};

#endif
