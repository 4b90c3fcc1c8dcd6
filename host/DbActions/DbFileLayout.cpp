/*
 * Checks a database file's header and then its trailer through two small reads, stopping at the
 * first failure and recording its kind in the outcome.
 */
#include <kestrelmodel/host/DbActions/DbFileLayout.h>

#include <kestrelmodel/host/Idx/IdxFormat.h>
#include <kestrelmodel/host/Idx/IdxIFile.h>

namespace dbfile {

Ends readEnds(Platform& platform, Platform::Handle h, uint64_t fileSize) {
  Ends ends;
  std::string head(idxformat::kHeaderSize, '\0');
  size_t got = 0;
  if (ends.io = platform.readAt(h, 0, head.data(), head.size(), got); !ends.io) {
    ends.outcome = Ends::Outcome::kUnreadable;
    return ends;
  }
  uint16_t major = 0, minor = 0;
  // Only the `got` bytes are passed, so a short file is not judged on the zero padding.
  if (!IdxIFile::checkHeader(std::string_view(head.data(), got), fileSize, major, minor, ends.problem)) {
    ends.outcome = Ends::Outcome::kDamaged;
    return ends;
  }
  ends.version = DbDatabaseVersion(major, minor);
  // Version 2.0, for example, stops here: the trailer's size is computed from the version, so it
  // must be a readable one first.
  if (!isReadable(ends.version)) {
    ends.outcome = Ends::Outcome::kUnsupported;
    return ends;
  }
  std::string tail(idxformat::trailerSize(major, minor), '\0');
  if (ends.io = platform.readAt(h, fileSize - tail.size(), tail.data(), tail.size(), got); !ends.io) {
    ends.outcome = Ends::Outcome::kUnreadable;
    return ends;
  }
  if (!IdxIFile::checkTrailer(std::string_view(tail.data(), got), major, minor, fileSize, ends.generation,
                              ends.problem))
    ends.outcome = Ends::Outcome::kDamaged;
  return ends;
}

}  // namespace dbfile
