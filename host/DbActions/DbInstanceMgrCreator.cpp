/*
 * Sets the stored document on the object being created, after a checked cast to DbDomain.
 */
#include <kestrelmodel/host/DbActions/DbInstanceMgrCreator.h>

DbInstanceMgrCreator::~DbInstanceMgrCreator() = default;

bool DbInstanceMgrCreator::specificAct() {
  auto* domain = dynamic_cast<DbDomain*>(&object());
  if (!domain) return false;
  domain->setDocumentRef(document_);
  return true;
}

DbInstanceMgrAllocator::~DbInstanceMgrAllocator() = default;
