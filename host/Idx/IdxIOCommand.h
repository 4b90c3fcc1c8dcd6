// One record command of a class: writes one record of an object to an object
// file and reads it back. Context: the file operation's own data, may be null.
#ifndef KV_HOST_IDX_IDXIOCOMMAND_H
#define KV_HOST_IDX_IDXIOCOMMAND_H

#include <kestrelmodel/host/KvHostExport.h>

class IdxObject;
class IdxIFile;
class IdxOFile;
class IdxContext;

class KVHOST_API IdxIOCommand {
 public:
  virtual ~IdxIOCommand() = default;
  virtual bool appliesTo(IdxObject& object, IdxContext* context) = 0;
  virtual bool readFrom(IdxObject& object, IdxContext* context, IdxIFile& file) = 0;
  virtual bool writeTo(IdxObject& object, IdxContext* context, IdxOFile& file) = 0;
};

#endif
