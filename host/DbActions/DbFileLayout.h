// The entry layout of database files inside the object file container
// (docs/object-file-format.md, "Nodes"), shared by DbReader and DbWrite.
// Internal to host/DbActions.
#ifndef KV_HOST_DBACTIONS_DBFILELAYOUT_H
#define KV_HOST_DBACTIONS_DBFILELAYOUT_H

#include <cstdint>
#include <string>

#include <kestrelmodel/host/Database/DbDatabaseVersion.h>
#include <kestrelmodel/host/Platform/Platform.h>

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

// What the two ends of a database file say, read before the whole file is:
// the header (magic, checksum, version) and, for a version this build
// reads, the trailer (checksum, end marker, a body length that fits the
// file's size, the content generation).
struct Ends {
  enum class Outcome { kSound, kUnreadable, kDamaged, kUnsupported };
  Outcome outcome = Outcome::kSound;
  PlatformResult io;     // kUnreadable: the failed read
  std::string problem;   // kDamaged: "byte N: ..."
  DbDatabaseVersion version;
  uint64_t generation = 0;
};
// The ends of the file open as `h`, of `fileSize` bytes.
Ends readEnds(Platform& platform, Platform::Handle h, uint64_t fileSize);

}  // namespace dbfile

#endif
