// `kvmodel diff A B [--by-id] [--json]`: the nodes added, removed and
// changed from A to B, field by field as dump shows them. Nodes are paired
// by key, or with --by-id by global unique id (nodes without one are then
// paired by key among themselves). Exit status as diff(1): 0 equal, 1 they
// differ, 2 trouble (a file missing or not sound, a usage error).
#include <map>
#include <memory>
#include <unordered_map>

#include <kestrelmodel/host/Database/DbDatabase.h>

#include "KvmCommand.h"
#include "KvmDump.h"
#include "KvmInput.h"

namespace kvmodel {
namespace {

constexpr int kExitTrouble = 2;

struct Side {
  std::vector<ApiKey> keys;
  std::vector<Json> records;  // in key order, beside keys
};

Side sideOf(const DatabaseFile& file) {
  Side s;
  for (const DbNode* n : nodesInKeyOrder(file.database())) {
    s.keys.push_back(n->key());
    s.records.push_back(nodeRecord(*n));
  }
  return s;
}

// A field's value for a text line: texts quoted as names are, anything else
// as JSON with every non-ASCII character escaped.
std::string shown(const Json* v) {
  if (!v) return "(none)";
  if (v->is_string()) return Output::quoted(v->get<std::string>());
  return v->dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string summary(const Json& r) {
  std::string text = r["key"].get<std::string>() + " " + r["type"].get<std::string>();
  if (r.contains("name")) text += " " + shown(&r["name"]);
  return text;
}

struct Report {
  Json added = Json::array(), removed = Json::array(), changed = Json::array();
  std::string text;
  bool equal() const { return added.empty() && removed.empty() && changed.empty(); }

  void add(const Json& r) {
    text += "added " + summary(r) + "\n";
    added.push_back(r);
  }
  void remove(const Json& r) {
    text += "removed " + summary(r) + "\n";
    removed.push_back(r);
  }
  // Every field that differs, the key too when the pairing was by id.
  void compare(const Json& a, const Json& b) {
    std::vector<std::string> fields;
    for (auto it = a.begin(); it != a.end(); ++it) fields.push_back(it.key());
    for (auto it = b.begin(); it != b.end(); ++it)
      if (!a.contains(it.key())) fields.push_back(it.key());
    Json changes = Json::object();
    std::string key = a["key"].get<std::string>();
    for (const std::string& f : fields) {
      const Json* va = a.contains(f) ? &a[f] : nullptr;
      const Json* vb = b.contains(f) ? &b[f] : nullptr;
      if (va && vb && *va == *vb) continue;
      if (f != "typeCode")  // the type in words says it in the text
        text += "changed " + key + " " + f + ": " + shown(va) + " -> " + shown(vb) + "\n";
      changes[f] = {{"a", va ? *va : Json()}, {"b", vb ? *vb : Json()}};
    }
    if (changes.empty()) return;
    Json c;
    c["key"] = key;
    if (b["key"] != a["key"]) c["keyB"] = b["key"];
    c["changes"] = std::move(changes);
    changed.push_back(std::move(c));
  }
};

void byKey(const Side& a, const Side& b, Report& r) {
  pairByKey(a.keys, b.keys, [&](size_t i, size_t j) {
    if (j == kUnpaired)
      r.remove(a.records[i]);
    else if (i == kUnpaired)
      r.add(b.records[j]);
    else
      r.compare(a.records[i], b.records[j]);
  });
}

void byId(const Side& a, const Side& b, Report& r) {
  std::unordered_map<std::string, size_t> bById, bByKey;  // nodes without an id by key
  for (size_t j = 0; j < b.records.size(); ++j) {
    const Json& rec = b.records[j];
    if (rec.contains("globalUniqueId"))
      bById.emplace(rec["globalUniqueId"].get<std::string>(), j);
    else
      bByKey.emplace(rec["key"].get<std::string>(), j);
  }
  std::vector<bool> paired(b.records.size(), false);
  for (const Json& rec : a.records) {
    auto& index = rec.contains("globalUniqueId") ? bById : bByKey;
    auto at = index.find(rec.contains("globalUniqueId") ? rec["globalUniqueId"].get<std::string>()
                                                        : rec["key"].get<std::string>());
    if (at == index.end() || paired[at->second]) {
      r.remove(rec);
      continue;
    }
    paired[at->second] = true;
    r.compare(rec, b.records[at->second]);
  }
  for (size_t j = 0; j < b.records.size(); ++j)
    if (!paired[j]) r.add(b.records[j]);
}

}  // namespace

Command addDiffCommand(CLI::App& parent) {
  struct Args {
    std::string a, b;
    bool byId = false, json = false;
  };
  auto args = std::make_shared<Args>();
  CLI::App* app = parent.add_subcommand(
      "diff", "List the nodes added, removed and changed from one database file to another (status 1 when they differ)");
  app->add_option("A", args->a, "the first database file (- for standard input)")->required()->type_name("FILE");
  app->add_option("B", args->b, "the second database file")->required()->type_name("FILE");
  app->add_flag("--by-id", args->byId, "pair nodes by their global unique id instead of their key");
  app->add_flag("--json", args->json, "write JSON instead of text");
  return {app, [args](Output& out) {
            if (args->a == "-" && args->b == "-") {
              out.error("diff: only one of A and B can be standard input");
              return kExitTrouble;
            }
            Progress progress(out.err());
            std::unique_ptr<DatabaseFile> a = openForReading(out, progress, "diff", args->a);
            if (!a) return kExitTrouble;
            Side sa = sideOf(*a), sb;
            if (args->b != "-" && fileIdentity(args->b) == a->identity()) {
              sb = sa;  // the same file: it is open already
            } else {
              std::unique_ptr<DatabaseFile> b = openForReading(out, progress, "diff", args->b);
              if (!b) return kExitTrouble;
              sb = sideOf(*b);
            }
            Report r;
            if (args->byId)
              byId(sa, sb, r);
            else
              byKey(sa, sb, r);
            if (args->json) {
              Json j;
              j["a"] = a->name();
              j["b"] = args->b == "-" ? kStandardInputName : args->b;
              j["pairedBy"] = args->byId ? "globalUniqueId" : "key";
              j["equal"] = r.equal();
              j["added"] = r.added;
              j["removed"] = r.removed;
              j["changed"] = r.changed;
              out.out() << jsonLine(j) << '\n';
            } else {
              out.out() << r.text;
            }
            return r.equal() ? kExitOk : kExitFailed;
          }};
}

}  // namespace kvmodel
