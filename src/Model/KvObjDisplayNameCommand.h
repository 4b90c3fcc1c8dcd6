// The display-name record command of a model object. The record commands'
// tags (the element of the command vector, KvObj::getDerivedCommands) are
// frozen:
//   0  display name   KvObjDisplayNameCommand    the display name and nothing else
//   1  description    KvObjDescriptionCommand    the description (since file version 1.1)
// Each record holds one framed wide string (IdxSpecificObject over the
// string's saveOn form); see docs/object-file-format.md. The object handed
// to a command must be a KvObj (anything else is refused with false); the
// context is not looked at. Commands keep no state.
#ifndef KV_SRC_MODEL_KVOBJDISPLAYNAMECOMMAND_H
#define KV_SRC_MODEL_KVOBJDISPLAYNAMECOMMAND_H

#include <kestrelmodel/host/Idx/IdxIOCommand.h>
#include <kestrelmodel/Export/KvExport.h>

class KV_API KvObjDisplayNameCommand : public IdxIOCommand {
 public:
  static constexpr unsigned kTag = 0;
  ~KvObjDisplayNameCommand() override;
  // True, always.
  bool appliesTo(IdxObject& object, IdxContext* context) override;
  // Reads the name and sets it through KvObjReadSetDisplayName (which puts
  // the object under it in the display-name index), also when the read
  // failed (to what was read, possibly empty). The file's good().
  bool readFrom(IdxObject& object, IdxContext* context, IdxIFile& file) override;
  // Writes the display name; the file's good(). The object is unchanged.
  bool writeTo(IdxObject& object, IdxContext* context, IdxOFile& file) override;
};

#endif
