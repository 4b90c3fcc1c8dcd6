/*
 * Splits a location at its first '#' into a libpq connection string and a model name, and keeps
 * passwords out of both what is accepted and what is shown. parse and shown take the same path:
 * connectionPart cuts out the text before the '#', connectionString puts it in libpq's form, and
 * libpq's own parser lists the options in it, which are then searched for secrets. parse refuses a
 * location with one, while shown rebuilds it without.
 */
#include <kestrelmodel/pg/KvPgLocation.h>

#include <cctype>
#include <cstdint>

#include <libpq-fe.h>

namespace {

constexpr std::string_view kPrefix = "pg:";

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isUri(std::string_view text) { return startsWith(text, "postgresql://") || startsWith(text, "postgres://"); }

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || c == 0 || i + n > s.size()) return false;
    // The mask keeps the lead byte's payload bits: for C3 A9, n is 2, C3 & 1F is 3, and A9 adds
    // 29, giving E9. The kLeast check below refuses overlong forms: C0 80 decodes to 0, less than
    // the 0x80 two bytes must reach.
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

bool serviceName(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
  return true;
}

// The connection part of a location as written (before the first '#').
std::string_view connectionPart(std::string_view text) {
  // `text` must have passed isLocation: if it is no URI, the prefix is cut off unchecked, and
  // substr throws on a text shorter than that.
  std::string_view rest = isUri(text) ? text : text.substr(kPrefix.size());
  return rest.substr(0, rest.find('#'));
}

// The connection string of the part before '#': a URI or pairs as they
// stand, a bare word as a service.
std::string connectionString(std::string_view part) {
  // An '=' marks keyword/value pairs, so 'host=db' stays as it is and 'prod' becomes
  // 'service=prod'.
  if (part.empty() || isUri(part) || part.find('=') != std::string_view::npos) return std::string(part);
  return "service=" + std::string(part);
}

// The options libpq reads from `conninfo`, or null (with `why`) when it
// reads none.
PQconninfoOption* options(const std::string& conninfo, std::string& why) {
  char* err = nullptr;
  // PQconninfoParse fills in only what the string itself gives, no defaults or environment, so a
  // password in PGPASSWORD is not held against a location. The caller frees the list with
  // PQconninfoFree.
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (!opts) {
    std::string text = err ? err : "out of memory";
    while (!text.empty() && text.back() == '\n') text.pop_back();
    why = "the connection string cannot be read: " + text;
  }
  if (err) PQfreemem(err);
  return opts;
}

// The keywords whose values are secrets: the password, and the one of the
// client's key.
bool isSecret(std::string_view keyword) { return keyword == "password" || keyword == "sslpassword"; }

bool holdsPassword(const PQconninfoOption* opts) {
  for (const PQconninfoOption* o = opts; o && o->keyword; ++o)
    if (isSecret(o->keyword) && o->val && *o->val) return true;
  return false;
}

}  // namespace

bool KvPgLocation::isLocation(std::string_view text) { return startsWith(text, kPrefix) || isUri(text); }

bool KvPgLocation::parse(std::string_view text, KvPgLocation& out, std::string& why) {
  if (!isLocation(text)) {
    why = "a PostgreSQL location begins with pg:, postgresql:// or postgres://";
    return false;
  }
  std::string_view part = connectionPart(text);
  // The index of the '#', or the text's size when there is none. In 'pg:prod#M' it is 3 + 4 = 7;
  // 'pg:prod' has size 7 and 'pg:prod#' size 8, so both are refused.
  size_t hash = (isUri(text) ? 0 : kPrefix.size()) + part.size();
  if (hash >= text.size() || hash + 1 == text.size()) {
    why = "the location names no model: write its name after a '#'";
    return false;
  }
  std::string_view model = text.substr(hash + 1);
  if (model.size() > kMaxModelName) {
    why = "the model's name is longer than " + std::to_string(kMaxModelName) + " bytes";
    return false;
  }
  if (!validUtf8(model)) {
    why = "the model's name is not UTF-8 text";
    return false;
  }
  if (!part.empty() && !isUri(part) && part.find('=') == std::string_view::npos && !serviceName(part)) {
    why = "'" + std::string(part) + "' is neither a service name nor a connection string";
    return false;
  }
  std::string conninfo = connectionString(part);
  // An empty string leaves everything to libpq's environment and has no options to check.
  if (!conninfo.empty()) {
    PQconninfoOption* opts = options(conninfo, why);
    if (!opts) {
      why = "the connection string cannot be read";  // libpq's text may repeat a password
      return false;
    }
    bool password = holdsPassword(opts);
    PQconninfoFree(opts);
    if (password) {
      why = "a location never holds a password: give it in PGPASSWORD or the password file (~/.pgpass, PGPASSFILE)";
      return false;
    }
  }
  // `out` is written only once every check has passed, so a refused location leaves it as it was.
  out.connection_ = std::move(conninfo);
  out.model_ = std::string(model);
  out.text_ = std::string(text);
  return true;
}

std::string KvPgLocation::shown(std::string_view text) {
  if (!isLocation(text)) return std::string(text);
  std::string_view part = connectionPart(text);
  std::string conninfo = connectionString(part);
  std::string why;
  PQconninfoOption* opts = conninfo.empty() ? nullptr : options(conninfo, why);
  // Without a list of options a password could not be found and left out, so none of the text is
  // repeated.
  if (!conninfo.empty() && !opts) return "(a PostgreSQL location that cannot be read)";
  if (!opts) return std::string(text);
  bool password = holdsPassword(opts);
  if (!password) {
    PQconninfoFree(opts);
    return std::string(text);
  }
  // The options that were given, without the password.
  std::string out = "pg:";
  for (const PQconninfoOption* o = opts; o->keyword; ++o) {
    if (!o->val || !*o->val || isSecret(o->keyword)) continue;
    // `out` is longer than the prefix once a pair is in it, so a space goes before each pair but
    // the first.
    out += (out.size() > kPrefix.size() ? " " : "") + std::string(o->keyword) + "=" + o->val;
  }
  PQconninfoFree(opts);
  // From the '#' on, the text is kept as written; without a '#' this is the text's size and adds
  // nothing.
  size_t at = (isUri(text) ? 0 : kPrefix.size()) + part.size();
  return out + std::string(text.substr(at));
}
