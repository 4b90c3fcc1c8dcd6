// The entry layout of database files inside the object file container
// (docs/object-file-format.md, "Nodes"), shared by DbReader and DbWrite.
// Internal to host/DbActions.
#ifndef KV_HOST_DBACTIONS_DBFILELAYOUT_H
#define KV_HOST_DBACTIONS_DBFILELAYOUT_H

#include <cstdint>

#include <kestrelmodel/host/Database/DbDatabaseVersion.h>

namespace dbfile {

// Node flags; the bits not named here are 0 in every version so far.
constexpr uint64_t kFlagGlobalUniqueId = 1;
constexpr uint64_t kKnownFlags = kFlagGlobalUniqueId;

// Nodes nest at most this deep below the domain written: keys are computed
// by climbing the domains, so a hostile file could otherwise make every key
// and every walk as long as the file.
constexpr uint64_t kMaxDepth = 255;

// The versions this build reads: from 1.0 (no description record) to the
// current one.
constexpr DbDatabaseVersion kOldestReadable(1, 0);
inline bool isReadable(DbDatabaseVersion v) {
  return v.major == 1 && !(v < kOldestReadable) && !(DbDatabaseVersion::current() < v);
}

}  // namespace dbfile

#endif
