/*
 * Hands out ids from one generator kept for the whole process.
 */
#include "KvmObjCreator.h"

#include <kestrelmodel/Create/KvGlobalUniqueIdGenerator.h>

namespace kvmodel {

ApiGlobalUniqueId newGlobalUniqueId() {
  static KvGlobalUniqueIdGenerator ids;
  return ids.next();
}

}  // namespace kvmodel
