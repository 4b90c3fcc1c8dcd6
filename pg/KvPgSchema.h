// The store's tables at the server (docs/postgresql-store.md, "Tables"), and
// the channel on which saves are announced.
#ifndef KV_PG_KVPGSCHEMA_H
#define KV_PG_KVPGSCHEMA_H

#include <string>

namespace kvpg {

class PgConnection;

// The notification channel of saves. Each save of a model sends, on commit,
// the payload "MODEL-ID VERSION ADDED CHANGED REMOVED" (decimal numbers).
inline constexpr const char* kvPgChannel = "kestrelmodel_saves";

// Makes the tables and the index when they are missing (once per
// connection; clients that start together take turns). False, with `why`.
bool kvPgEnsureSchema(PgConnection& c, std::string& why);

}  // namespace kvpg

#endif
