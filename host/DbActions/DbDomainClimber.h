// Climbers: work done on the chain of domains above a node, from the
// nearest upward, until a condition holds. DomainT is the domain type the
// operations see (const DbDomain for climbers that only read).
//
// climb(node) runs:
//   init(owning domain of node)                  once
//   for each domain d, from the owning domain up to the database:
//     action(d); then condition(d): true stops the climb
// and answers true when a condition stopped it, false when every domain was
// visited (or the node has no owning domain: then nothing is called).
//
// A climber is a value that lives where it is used (usually on the stack).
// Its destructor is protected and not virtual: a climber is never deleted
// through a pointer to this base.
#ifndef KV_HOST_DBACTIONS_DBDOMAINCLIMBER_H
#define KV_HOST_DBACTIONS_DBDOMAINCLIMBER_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/Database/DbDomain.h>

template <class DomainT>
class KVHOST_API DbDomainClimber {
 public:
  // Runs the climb above; see the file comment.
  bool climb(const DbNode& from) {
    DomainT* d = from.domain();
    if (!d) return false;
    init(*d);
    for (; d; d = d->domain()) {
      action(*d);
      if (condition(*d)) return true;
    }
    return false;
  }

  // Called once, with the owning domain, before the first action.
  virtual void init(DomainT& domain) = 0;
  // Asked after the action at each domain: true stops the climb there.
  virtual bool condition(DomainT& domain) = 0;
  // The work at one domain.
  virtual void action(DomainT& domain) = 0;

 protected:
  DbDomainClimber() = default;
  DbDomainClimber(const DbDomainClimber&) = default;
  DbDomainClimber& operator=(const DbDomainClimber&) = default;
  ~DbDomainClimber() = default;
};

// Instantiated once, in kvhost.
extern template class DbDomainClimber<const DbDomain>;

#endif
