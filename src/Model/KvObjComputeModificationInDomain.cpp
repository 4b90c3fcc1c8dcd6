/*
 * Folds the visited aspects' answers into one flag that no method sets back to false.
 */
#include <kestrelmodel/Model/KvObjComputeModificationInDomain.h>

KvObjComputeModificationInDomain::~KvObjComputeModificationInDomain() = default;

void KvObjComputeModificationInDomain::applyToAspect(const DbObjAspect& aspect) {
  if (!modified_ && aspect.isModified(*domain_)) modified_ = true;
}
