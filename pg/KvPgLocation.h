// A model kept in PostgreSQL is named by a location: how to reach the
// server (a libpq connection string) and the model's name there, joined by
// the first '#':
//
//   postgresql://HOST[:PORT]/DBNAME[?PARAM=VALUE...]#MODEL   a libpq URI
//   postgres://...#MODEL                                     the same
//   pg:KEY=VALUE [KEY=VALUE...]#MODEL                        libpq keyword/value pairs
//   pg:SERVICE#MODEL                                         a service of pg_service.conf
//   pg:#MODEL                                                libpq's environment (PGHOST, ...)
//
// The model's name is everything after the first '#', as it stands (UTF-8,
// any character but NUL, at most kMaxModelName bytes). A location never
// holds a password: libpq takes it from its usual environment (PGPASSWORD)
// or password file (~/.pgpass, PGPASSFILE), and a location that holds one is
// refused without repeating it.
#ifndef KV_PG_KVPGLOCATION_H
#define KV_PG_KVPGLOCATION_H

#include <cstddef>
#include <string>
#include <string_view>
#include <kestrelmodel/pg/KvPgExport.h>

class KVPG_API KvPgLocation {
 public:
  static constexpr size_t kMaxModelName = 1000;

  // Whether `text` is written as a location (by its beginning alone).
  static bool isLocation(std::string_view text);
  // Reads `text`; false, with `why` (never holding a password), when it is
  // no usable location.
  static bool parse(std::string_view text, KvPgLocation& out, std::string& why);
  // `text` as it may be shown: a location as written, or one whose password
  // is left out.
  static std::string shown(std::string_view text);

  // The libpq connection string.
  const std::string& connection() const { return connection_; }
  // The model's name at the server.
  const std::string& model() const { return model_; }
  // The location as written.
  const std::string& text() const { return text_; }

 private:
  std::string connection_;
  std::string model_;
  std::string text_;
};

#endif
