#include <kestrelmodel/Model/KvObjDisplayNameCommand.h>

#include <typeinfo>

#include <kestrelmodel/host/Idx/IdxIFile.h>
#include <kestrelmodel/host/Idx/IdxOFile.h>
#include <kestrelmodel/host/Idx/IdxSpecificObject.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjReadSetDisplayName.h>

namespace {

// The model object whose record is read: a cast by the exact class first,
// since a dynamic_cast across the libraries costs more than the rest of
// reading a name.
KvObj* kvObjOfRecord(IdxObject& object) {
  if (typeid(object) == typeid(KvObj)) return static_cast<KvObj*>(&object);
  return dynamic_cast<KvObj*>(&object);
}

}  // namespace

KvObjDisplayNameCommand::~KvObjDisplayNameCommand() = default;

bool KvObjDisplayNameCommand::appliesTo(IdxObject&, IdxContext*) { return true; }

bool KvObjDisplayNameCommand::readFrom(IdxObject& object, IdxContext*, IdxIFile& file) {
  KvObj* obj = kvObjOfRecord(object);
  if (!obj) return false;
  RWClassicWString name;
  IdxSpecificObject<RWClassicWString> record(name);
  file >> record;
  KvObjReadSetDisplayName::readName(*obj, name);
  return file.good();
}

bool KvObjDisplayNameCommand::writeTo(IdxObject& object, IdxContext*, IdxOFile& file) {
  auto* obj = dynamic_cast<KvObj*>(&object);
  if (!obj) return false;
  RWClassicWString name = obj->displayName();
  file << IdxSpecificObject<RWClassicWString>(name);
  return file.good();
}
