#include "DbActions/DbObjCreateWithAlert.h"

#include "DbActions/DbObjAllocator.h"
#include "DbActions/DbObjCreator.h"

bool DbObjCreateWithAlert::execute() {
  creator_.setBehaviorTag(tag_);
  object_ = allocator_.create(creator_);
  return object_ && creator_.delegateCreationObservers();
}
