// The version of a database's file format (major.minor). A default-made
// version (0.0) is "none met yet"; readers keep the oldest they meet.
#ifndef KV_HOST_DATABASE_DBDATABASEVERSION_H
#define KV_HOST_DATABASE_DBDATABASEVERSION_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cstdint>
#include <string>

struct KVHOST_API DbDatabaseVersion {
  uint16_t major = 0;
  uint16_t minor = 0;

  constexpr DbDatabaseVersion() = default;
  constexpr DbDatabaseVersion(uint16_t ma, uint16_t mi) : major(ma), minor(mi) {}
  // The version this build writes.
  static constexpr DbDatabaseVersion current() { return DbDatabaseVersion(1, 2); }
  bool isNull() const { return major == 0 && minor == 0; }
  std::string toString() const { return std::to_string(major) + "." + std::to_string(minor); }

  friend constexpr bool operator==(DbDatabaseVersion a, DbDatabaseVersion b) { return a.major == b.major && a.minor == b.minor; }
  friend constexpr bool operator!=(DbDatabaseVersion a, DbDatabaseVersion b) { return !(a == b); }
  friend constexpr bool operator<(DbDatabaseVersion a, DbDatabaseVersion b) {
    return a.major != b.major ? a.major < b.major : a.minor < b.minor;
  }
};

#endif
