/*
 * Defaults for an object without data of its own: reading and writing leave the stream untouched.
 */
#include <kestrelmodel/host/Idx/IdxObject.h>

#include <kestrelmodel/host/Idx/IdxIOCommand.h>
#include <kestrelmodel/host/RW/RWStream.h>

RWvostream& IdxObject::write(RWvostream& s) const { return s; }
RWvistream& IdxObject::read(RWvistream& s) { return s; }

void IdxObject::getDerivedCommands(IdxCommandVector& commands) {
  // Only grows the vector; a longer one keeps its elements.
  if (commands.length() < 1) commands.reshape(1);
}

bool IdxObject::copySpecificData(const IdxObject&) { return false; }

IdxObject::~IdxObject() = default;
