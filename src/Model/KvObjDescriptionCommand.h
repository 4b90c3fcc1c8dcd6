// The description record command of a model object (record tag 1; see
// KvObjDisplayNameCommand.h for the tags and the record's form).
#ifndef KV_SRC_MODEL_KVOBJDESCRIPTIONCOMMAND_H
#define KV_SRC_MODEL_KVOBJDESCRIPTIONCOMMAND_H

#include <kestrelmodel/host/Idx/IdxIOCommand.h>
#include <kestrelmodel/Export/KvExport.h>

// Keeps a model object's description across a save and a reload; a file
// without this record (version 1.0) reads as an empty description.
class KV_API KvObjDescriptionCommand : public IdxIOCommand {
 public:
  static constexpr unsigned kTag = 1;
  ~KvObjDescriptionCommand() override;
  // True, always.
  bool appliesTo(IdxObject& object, IdxContext* context) override;
  // Reads the description and stores it (KvObj::setDescription) when the
  // read succeeded. The file's good().
  bool readFrom(IdxObject& object, IdxContext* context, IdxIFile& file) override;
  // Writes the description; the file's good().
  bool writeTo(IdxObject& object, IdxContext* context, IdxOFile& file) override;
};

#endif
