/*
 * Sets the tag before create, which reads it from the creator, and alerts only for a made node.
 */
#include <kestrelmodel/host/DbActions/DbObjCreateWithAlert.h>

#include <kestrelmodel/host/DbActions/DbObjAllocator.h>
#include <kestrelmodel/host/DbActions/DbObjCreator.h>

bool DbObjCreateWithAlert::execute() {
  creator_.setBehaviorTag(tag_);
  object_ = allocator_.create(creator_);
  return object_ && creator_.delegateCreationObservers();
}
