// Finds a node's attribute of a given name on the nearest enclosing domain
// at which the node has it. Built on a node and a name, handed to climb():
// at each domain, from the node's owning domain upward, it asks the node for
// its attribute manager at that level and, when there is one, looks the name
// up there; the climb stops at the first domain that gives the attribute.
//
//   KvDomainAttrClimber c(node, "material");
//   if (c.climb(node) && c.hasAttribute()) use(c.attribute(), c.level());
//
// level() is the number of domains visited, the one that gave the attribute
// included (1: the owning domain). A manager without the name clears an
// attribute found before; a domain without a manager leaves it as it is.
// The climber neither owns the node nor the attribute (the node's attribute
// manager does); both must outlive its use. An attribute removed from its
// manager after a climb leaves the climber pointing at nothing: climb again
// with a fresh climber.
#ifndef KV_SRC_TRAVERSE_KVDOMAINATTRCLIMBER_H
#define KV_SRC_TRAVERSE_KVDOMAINATTRCLIMBER_H

#include <kestrelmodel/host/Attributes/AttrObj.h>
#include <kestrelmodel/host/DbActions/DbDomainBaseAttrClimber.h>
#include <kestrelmodel/Export/KvExport.h>
#include <kestrelmodel/host/RW/RWClassicCString.h>

class KV_API KvDomainAttrClimber : public DbDomainBaseAttrClimber {
 public:
  // Looks for `name` (copied) among `node`'s attributes; no attribute yet.
  KvDomainAttrClimber(const DbNode& node, const RWClassicCString& name);
  KvDomainAttrClimber(const KvDomainAttrClimber& other);
  // Not virtual: the climber is never deleted through a base pointer.
  ~KvDomainAttrClimber();

  // Whether an attribute is stored: after a climb, whether it found one.
  bool hasAttribute() const { return attribute_ != nullptr; }
  // The attribute found. REQUIRES: hasAttribute(). Debug builds assert;
  // release builds answer an empty attribute (no name, type 0, no value)
  // that belongs to no node.
  AttrObj& attribute() const;

 private:
  // True once an attribute is stored; the domain is not looked at.
  bool condition(const DbDomain& domain) override;
  // Looks the name up at `domain`'s level and counts the domain.
  void action(const DbDomain& domain) override;

  RWClassicCString name_;
  AttrObj* attribute_ = nullptr;  // not owned: the node's attribute manager's
};

#endif
