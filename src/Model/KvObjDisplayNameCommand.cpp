#include "Model/KvObjDisplayNameCommand.h"

#include "Idx/IdxIFile.h"
#include "Idx/IdxOFile.h"
#include "Idx/IdxSpecificObject.h"
#include "Model/KvObj.h"
#include "Modify/KvObjReadSetDisplayName.h"

KvObjDisplayNameCommand::~KvObjDisplayNameCommand() = default;

bool KvObjDisplayNameCommand::appliesTo(IdxObject&, IdxContext*) { return true; }

bool KvObjDisplayNameCommand::readFrom(IdxObject& object, IdxContext*, IdxIFile& file) {
  auto* obj = dynamic_cast<KvObj*>(&object);
  if (!obj) return false;
  RWClassicWString name;
  IdxSpecificObject<RWClassicWString> record(name);
  file >> record;
  KvObjReadSetDisplayName set(*obj, name);
  set.execute();
  return file.good();
}

bool KvObjDisplayNameCommand::writeTo(IdxObject& object, IdxContext*, IdxOFile& file) {
  auto* obj = dynamic_cast<KvObj*>(&object);
  if (!obj) return false;
  RWClassicWString name = obj->displayName();
  file << IdxSpecificObject<RWClassicWString>(name);
  return file.good();
}
