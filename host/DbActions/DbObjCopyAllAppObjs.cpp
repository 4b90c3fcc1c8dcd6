/*
 * Hands the origin's application objects to the copy's setAppObj one by one, never onto itself.
 */
#include <kestrelmodel/host/DbActions/DbObjCopyAllAppObjs.h>

#include <kestrelmodel/host/Database/DbObj.h>

bool DbObjCopyAllAppObjs::execute() {
  if (&copy() == &origin()) return false;
  for (const DbAppObj& a : origin().appObjs()) copy().setAppObj(a);
  return true;
}
