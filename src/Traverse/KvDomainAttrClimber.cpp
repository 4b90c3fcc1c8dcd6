#include <kestrelmodel/Traverse/KvDomainAttrClimber.h>

#include <cassert>

#include <kestrelmodel/host/Attributes/AttrMgr.h>
#include <kestrelmodel/host/Database/DbNode.h>

KvDomainAttrClimber::KvDomainAttrClimber(const DbNode& node, const RWClassicCString& name)
    : DbDomainBaseAttrClimber(node), name_(name) {}

KvDomainAttrClimber::KvDomainAttrClimber(const KvDomainAttrClimber& other) = default;

KvDomainAttrClimber::~KvDomainAttrClimber() { attribute_ = nullptr; }

AttrObj& KvDomainAttrClimber::attribute() const {
  assert(attribute_ && "KvDomainAttrClimber::attribute: no attribute found; ask hasAttribute() first");
  if (attribute_) return *attribute_;
  // A fresh empty one each time, so what one caller did to it is not seen
  // by the next.
  static AttrObj none;
  none = AttrObj();
  return none;
}

bool KvDomainAttrClimber::condition(const DbDomain&) { return attribute_ != nullptr; }

void KvDomainAttrClimber::action(const DbDomain& domain) {
  if (const AttrMgr* mgr = node().getLevelAttrMgr(domain)) attribute_ = mgr->get(name_);
  countLevel();
}
