// A streamable object of the object files: what a node says of itself when
// its database is written or read. See docs/object-file-format.md.
#ifndef KV_HOST_IDX_IDXOBJECT_H
#define KV_HOST_IDX_IDXOBJECT_H

#include <kestrelmodel/host/KvHostExport.h>

#include <kestrelmodel/host/RT/RTAutoPtr.h>
#include <kestrelmodel/host/RW/RWCollections.h>

class RWvostream;
class RWvistream;
class IdxIOCommand;

using IdxCommandVector = RWTValVector<RTAutoPtr<IdxIOCommand>>;

class KVHOST_API IdxObject {
 public:
  // The object's own bytes, for objects that are records themselves.
  virtual RWvostream& write(RWvostream& s) const;
  virtual RWvistream& read(RWvistream& s);
  // The record commands of the object's class: element i writes and reads
  // the record with tag i (see the file format). The base leaves the vector
  // with at least one element, all empty.
  virtual void getDerivedCommands(IdxCommandVector& commands);
  // Copies from `from`, an object of the same class, what this class's
  // records would carry, as writing `from` and reading the file back would,
  // but in memory. False when the class does not know how (the default):
  // a class with records of its own says so by overriding this.
  virtual bool copySpecificData(const IdxObject& from);
  virtual ~IdxObject();
};

#endif
