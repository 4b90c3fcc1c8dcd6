/*
 * Sets an object's id; createUndoAction captures the current id, so it must be called before act.
 */
#include <kestrelmodel/host/DbActions/DbObjSetGlobalUniqueId.h>

DbObjSetGlobalUniqueId::~DbObjSetGlobalUniqueId() = default;

bool DbObjSetGlobalUniqueId::act() {
  object().setGlobalUniqueId(id_);
  return true;
}

RTAutoPtr<KvExAction> DbObjSetGlobalUniqueId::createUndoAction() {
  return RTAutoPtr<KvExAction>(new DbObjSetGlobalUniqueId(object(), object().globalUniqueId()));
}
