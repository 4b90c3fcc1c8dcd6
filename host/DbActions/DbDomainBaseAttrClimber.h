// The common base of climbers that look up a node's attributes level by
// level: it keeps the node and counts the domains visited. Derived climbers
// supply action (and count each domain with countLevel()).
#ifndef KV_HOST_DBACTIONS_DBDOMAINBASEATTRCLIMBER_H
#define KV_HOST_DBACTIONS_DBDOMAINBASEATTRCLIMBER_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/DbActions/DbDomainClimber.h>

class KVHOST_API DbDomainBaseAttrClimber : public DbDomainClimber<const DbDomain> {
 public:
  // The number of domains visited since the climb started.
  int level() const { return level_; }

  // Starts a count: the level becomes 0. The domain is not looked at.
  void init(const DbDomain& domain) override;
  // Never stops the climb: a climber that does not say otherwise climbs to
  // the top.
  bool condition(const DbDomain& domain) override;

 protected:
  // `node` must outlive the climber; it is not owned.
  explicit DbDomainBaseAttrClimber(const DbNode& node) : node_(&node) {}
  DbDomainBaseAttrClimber(const DbDomainBaseAttrClimber&) = default;
  DbDomainBaseAttrClimber& operator=(const DbDomainBaseAttrClimber&) = default;
  ~DbDomainBaseAttrClimber() = default;

  const DbNode& node() const { return *node_; }
  void countLevel() { ++level_; }

 private:
  const DbNode* node_;  // not owned
  int level_ = 0;
};

#endif
