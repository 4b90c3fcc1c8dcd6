// `kvmodel demo`: builds a small database in memory through the library's
// own road (kvInit, the node factory, domains, display names), then shows the
// tree with each node's key and the display-name index, sorted so that the
// output is the same on every run.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Database/DbDatabase.h"
#include "Database/DbDatabaseMgr.h"
#include "Database/DbNodeFactory.h"
#include "KvmCommand.h"
#include "Model/KvInit.h"
#include "Model/KvObj.h"

namespace kvmodel {
namespace {

// A new model object named `name` under `domain`; null when the factory or
// the domain refuses.
KvObj* addModelObject(DbDomain& domain, const RWClassicWString& name) {
  DbNode* node = DbNodeFactory::the().create(KvObj::kType);
  if (!node) return nullptr;
  if (node->type() != KvObj::kType || !domain.addChild(node)) {
    delete node;
    return nullptr;
  }
  auto* obj = static_cast<KvObj*>(node);
  obj->setDisplayName(name);
  return obj;
}

DbDomain* addDomain(DbDomain& parent) {
  DbNode* node = DbNodeFactory::the().create(DbNode::kDomainType);
  if (!node) return nullptr;
  if (!node->isDomain() || !parent.addChild(node)) {
    delete node;
    return nullptr;
  }
  return static_cast<DbDomain*>(node);
}

void showTree(Output& out, const DbDomain& domain, int depth) {
  for (const DbNode* n : domain.children()) {
    std::string k = Output::key(n->key());
    if (n->type() == KvObj::kType) {
      out.line(k + "  model object  " + Output::quoted(static_cast<const KvObj*>(n)->displayName()), depth);
    } else if (n->isDomain()) {
      const auto* d = static_cast<const DbDomain*>(n);
      out.line(k + "  domain (" + std::to_string(d->childCount()) + " nodes)", depth);
      showTree(out, *d, depth + 1);
    } else {
      out.line(k + "  node of type " + std::to_string(n->type()), depth);
    }
  }
}

void showIndex(Output& out, const DbDisplayNamesToNodeListsMap& index) {
  std::map<std::string, std::vector<ApiKey>> byName;  // UTF-8 byte order
  index.forEach(
      [&](const RWClassicWString& name, DbNode* node) { byName[Output::quoted(name)].push_back(node->key()); });
  out.line("display-name index: " + std::to_string(index.nameCount()) + " names, " +
           std::to_string(index.entryCount()) + " entries");
  for (auto& [name, keys] : byName) {
    std::sort(keys.begin(), keys.end());
    std::string text = name + " ->";
    for (const ApiKey& k : keys) text += ' ' + Output::key(k);
    out.line(text, 1);
  }
}

int runDemo(Output& out) {
  kvInit();
  DbDatabaseMgr& mgr = DbDatabaseMgr::the();
  DbDatabase* db = mgr.createDatabase();
  if (!db) {
    out.error("demo: could not create a database");
    return kExitFailed;
  }

  bool made = addModelObject(*db, L"Bracket") && addModelObject(*db, L"Bolt M8");
  DbDomain* fixtures = made ? addDomain(*db) : nullptr;
  made =
      fixtures && addModelObject(*fixtures, L"Bolt M8") &&
      addModelObject(*fixtures, RWClassicWString(RWClassicCString("Écrou à créneaux"), RWClassicWString::multiByte)) &&
      addModelObject(*fixtures, L"Washer");
  if (!made) {
    out.error("demo: could not create the model objects (is node type 4 registered?)");
    mgr.closeDatabase(db);
    return kExitFailed;
  }

  out.line("database " + std::to_string(db->id().value) + " (in memory)");
  showTree(out, *db, 1);
  showIndex(out, db->displayNameMap());

  // Keys in their text form name nodes: find one back through its identifier.
  ApiKey key;
  DbNode* found = ApiKey::fromString("3.2", key) ? dbNodeNonConstFromApiId(mgr, ApiId(db->id(), key)) : nullptr;
  if (found && found->type() == KvObj::kType)
    out.line("node 3.2 is " + Output::quoted(static_cast<KvObj*>(found)->displayName()));
  else
    out.line("node 3.2 not found");

  mgr.closeDatabase(db);
  return kExitOk;
}

}  // namespace

Command addDemoCommand(CLI::App& parent) {
  CLI::App* app = parent.add_subcommand("demo", "Build a small database in memory and show its objects and index");
  return {app, runDemo};
}

}  // namespace kvmodel
