#include <kestrelmodel/Model/KvObjDescriptionCommand.h>

#include <typeinfo>

#include <kestrelmodel/host/Idx/IdxIFile.h>
#include <kestrelmodel/host/Idx/IdxOFile.h>
#include <kestrelmodel/host/Idx/IdxSpecificObject.h>
#include <kestrelmodel/Model/KvObj.h>

namespace {

// The model object whose record is read: a cast by the exact class first,
// since a dynamic_cast across the libraries costs more than the rest of
// reading a name.
KvObj* kvObjOfRecord(IdxObject& object) {
  if (typeid(object) == typeid(KvObj)) return static_cast<KvObj*>(&object);
  return dynamic_cast<KvObj*>(&object);
}

}  // namespace

KvObjDescriptionCommand::~KvObjDescriptionCommand() = default;

bool KvObjDescriptionCommand::appliesTo(IdxObject&, IdxContext*) { return true; }

bool KvObjDescriptionCommand::readFrom(IdxObject& object, IdxContext*, IdxIFile& file) {
  KvObj* obj = kvObjOfRecord(object);
  if (!obj) return false;
  RWClassicWString text;
  IdxSpecificObject<RWClassicWString> record(text);
  file >> record;
  if (file.good()) obj->setDescription(text);
  return file.good();
}

bool KvObjDescriptionCommand::writeTo(IdxObject& object, IdxContext*, IdxOFile& file) {
  auto* obj = dynamic_cast<KvObj*>(&object);
  if (!obj) return false;
  RWClassicWString text = obj->description();
  file << IdxSpecificObject<RWClassicWString>(text);
  return file.good();
}
