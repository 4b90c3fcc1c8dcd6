// Visits a model object's aspects and remembers whether any of them is
// modified in one domain; stops asking once one has said yes.
#ifndef KV_SRC_MODEL_KVOBJCOMPUTEMODIFICATIONINDOMAIN_H
#define KV_SRC_MODEL_KVOBJCOMPUTEMODIFICATIONINDOMAIN_H

#include <kestrelmodel/host/Database/DbObjAspect.h>

class KvObjComputeModificationInDomain : public DbApplyToConstAspect {
 public:
  // `domain` must outlive the visitor.
  explicit KvObjComputeModificationInDomain(const DbDomain& domain) : domain_(&domain) {}
  ~KvObjComputeModificationInDomain() override;
  void applyToAspect(const DbObjAspect& aspect) override;
  bool isModified() const { return modified_; }

 private:
  const DbDomain* domain_;  // not owned
  bool modified_ = false;
};

#endif
