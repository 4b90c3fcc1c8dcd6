/*
 * Carries a model object's display name to and from its record. Reading passes the name through
 * KvObjReadSetDisplayName instead of setting it on the object directly, so that the index follows.
 */
#include <kestrelmodel/Model/KvObjDisplayNameCommand.h>

#include <utility>

#include <kestrelmodel/host/Idx/IdxIFile.h>
#include <kestrelmodel/host/Idx/IdxOFile.h>
#include <kestrelmodel/host/Idx/IdxSpecificObject.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjReadSetDisplayName.h>

KvObjDisplayNameCommand::~KvObjDisplayNameCommand() = default;

bool KvObjDisplayNameCommand::appliesTo(IdxObject&, IdxContext*) { return true; }

bool KvObjDisplayNameCommand::readFrom(IdxObject& object, IdxContext*, IdxIFile& file) {
  KvObj* obj = KvObj::cast(object);
  if (!obj) return false;
  RWClassicWString name;
  IdxSpecificObject<RWClassicWString> record(name);
  file >> record;
  // Not conditional on good(), unlike the description's read: after a failure the false returned
  // below is the caller's only sign.
  KvObjReadSetDisplayName::readName(*obj, std::move(name));
  return file.good();
}

bool KvObjDisplayNameCommand::writeTo(IdxObject& object, IdxContext*, IdxOFile& file) {
  const KvObj* obj = KvObj::cast(object);
  if (!obj) return false;
  file << IdxSpecificObject<RWClassicWString>::forWriting(obj->displayName());
  return file.good();
}
