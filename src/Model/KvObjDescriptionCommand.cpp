/*
 * Carries a model object's description to and from its record as one framed wide string. Reading
 * fills a local string first and hands it to the object only after the stream has proved good.
 */
#include <kestrelmodel/Model/KvObjDescriptionCommand.h>

#include <utility>

#include <kestrelmodel/host/Idx/IdxIFile.h>
#include <kestrelmodel/host/Idx/IdxOFile.h>
#include <kestrelmodel/host/Idx/IdxSpecificObject.h>
#include <kestrelmodel/Model/KvObj.h>

KvObjDescriptionCommand::~KvObjDescriptionCommand() = default;

bool KvObjDescriptionCommand::appliesTo(IdxObject&, IdxContext*) { return true; }

bool KvObjDescriptionCommand::readFrom(IdxObject& object, IdxContext*, IdxIFile& file) {
  KvObj* obj = KvObj::cast(object);
  if (!obj) return false;
  RWClassicWString text;
  IdxSpecificObject<RWClassicWString> record(text);
  file >> record;
  // Tested before the move, so a failed read leaves the description the object already had.
  if (file.good()) obj->setDescription(std::move(text));
  return file.good();
}

bool KvObjDescriptionCommand::writeTo(IdxObject& object, IdxContext*, IdxOFile& file) {
  const KvObj* obj = KvObj::cast(object);
  if (!obj) return false;
  file << IdxSpecificObject<RWClassicWString>::forWriting(obj->description());
  return file.good();
}
