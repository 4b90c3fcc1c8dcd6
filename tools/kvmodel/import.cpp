// `kvmodel import FILE OTHER [--in KEY]`: copies OTHER's contents into a
// domain of FILE through KvReadAndAdd; OTHER's top nodes get fresh keys
// there, and the key map (OTHER's key -> the new key) is printed.
//
// KvReadAndAdd copies into the domain of a model object (its root object):
// the first model object of the target domain serves; an empty domain, or
// one holding no model object, gets a stand-in made by the node factory
// that names the domain as its own without being one of its nodes, so that
// it is never saved, indexed or seen. OTHER is read first as a database of
// its own, which checks it and gives the keys of its top nodes; when OTHER
// is FILE itself, FILE's own top nodes are those keys.
#include <memory>
#include <sstream>
#include <vector>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/Database/KvReadAndAdd.h>
#include "KvmCommand.h"
#include "KvmEdit.h"
#include <kestrelmodel/Model/KvObj.h>

namespace kvmodel {
namespace {

struct ImportArgs {
  std::string file, other, in;
};

int importInto(const Job& job, const ImportArgs& args) {
  int code = kExitOk;
  DbDomain* target = lookUpDomain(job, args.in, code);
  if (!target) return code;

  // The keys of OTHER's top nodes.
  std::vector<ApiKey> topKeys;
  std::unique_ptr<DatabaseFile> other;
  ApiDocumentRef otherDoc;
  if (fileIdentity(args.other) == job.file.identity()) {
    for (const DbNode* n : job.file.database().children()) topKeys.push_back(n->key());
    otherDoc = job.file.document();
  } else {
    other = DatabaseFile::open(job.out, job.progress, job.where, args.other);
    if (!other) return kExitFailed;
    for (const DbNode* n : other->database().children()) topKeys.push_back(n->key());
    otherDoc = other->document();
  }

  KvObj* root = nullptr;
  for (DbNode* n : target->children())
    if (n->type() == KvObj::kType) {
      root = static_cast<KvObj*>(n);
      break;
    }
  std::unique_ptr<DbNode> standIn;
  if (!root) {
    standIn.reset(DbNodeFactory::the().create(KvObj::kType));
    if (!standIn || standIn->type() != KvObj::kType)
      return job.fail(kExitFailed, "no model object can be made (is node type 4 registered?)");
    standIn->setData(ApiKey(), target);
    root = static_cast<KvObj*>(standIn.get());
  }

  KvReadAndAdd reader(otherDoc, *root);
  job.progress.opaque("copying " + args.other, countNodes(other ? other->database() : job.file.database()),
                      std::to_string(topKeys.size()) + " top nodes");
  bool ok = reader.read();
  job.progress.clear();
  if (!ok)
    return job.fail(kExitFailed,
                    "could not copy " + args.other + " into " + job.file.name() + ": " +
                        (other ? other->lastReport("the copy failed") : job.file.lastReport("the copy failed")));

  std::string into = args.in.empty() ? "" : " under " + args.in;
  job.out.line("copied " + std::to_string(topKeys.size()) + (topKeys.size() == 1 ? " node" : " nodes") + " of " +
               args.other + " into " + job.file.name() + into + " (key in " + args.other + " -> key in " +
               job.file.name() + "):");
  for (const ApiKey& k : topKeys) {
    DbNode* now = reader.keyToObj(k);
    job.out.line(k.toString() + " -> " + (now ? now->key().toString() : std::string("(not copied)")), 1);
  }
  return kExitOk;
}

}  // namespace

Command addImportCommand(CLI::App& parent) {
  auto args = std::make_shared<ImportArgs>();
  CLI::App* app = parent.add_subcommand("import", "Copy the contents of another database file into FILE, or into a domain of it, under fresh keys");
  app->add_option("FILE", args->file, "the database file copied into")->required()->type_name("FILE");
  defineWaitOption(*app);
  app->add_option("OTHER", args->other, "the database file copied from (may be FILE itself)")
      ->required()
      ->type_name("OTHER");
  app->add_option("--in", args->in, "the domain to copy into (default: the database itself)")
      ->check(keyCheck())
      ->type_name("KEY");
  return {app, [args](Output& out) {
            return runChange(out, "import", args->file, [&](const Job& job) { return importInto(job, *args); });
          }};
}

}  // namespace kvmodel
