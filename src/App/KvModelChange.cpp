/*
 * Maps each kind of change to fixed lower-case words; a value outside the enumeration gives
 * "changed".
 */
#include <kestrelmodel/App/KvModelChange.h>

const char* KvModelChange::kindName(Kind kind) {
  switch (kind) {
    case Kind::Added: return "added";
    case Kind::Removed: return "removed";
    case Kind::Renamed: return "renamed";
    case Kind::Described: return "described";
    case Kind::MadePersistent: return "made persistent";
    case Kind::MadeTransient: return "made transient";
  }
  return "changed";
}
