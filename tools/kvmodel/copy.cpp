// `kvmodel push FILE LOCATION` and `kvmodel pull LOCATION FILE`: copy a
// whole model between a database file and a location of a document store.
// The source is read through KvReadDatabase; its database is written with
// DbWrite to the other document, which replaces what was there whole (the
// file atomically, the model in one transaction).
#include <memory>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/DbActions/DbDocumentStore.h>
#include <kestrelmodel/host/DbActions/DbWrite.h>
#include "KvmCommand.h"
#include "KvmDatabaseFile.h"

namespace kvmodel {
namespace {

struct CopyArgs {
  std::string from, to;
};

// `where` is both the command's name in messages and the switch for the direction: anything but
// "push" is handled as a pull.
int copyWhole(Output& out, const std::string& where, const CopyArgs& args) {
  const bool push = where == "push";
  // The side that the command calls LOCATION must be one and the other must not. A push from a
  // location, or to a plain path, ends here as a usage error before anything is opened.
  if (isLocation(push ? args.from : args.to) || !isLocation(push ? args.to : args.from)) {
    out.error(where + ": " + (push ? "copies a FILE to a LOCATION" : "copies a LOCATION to a FILE") +
              " (see kvmodel " + where + " --help)");
    return kExitUsage;
  }
  Progress progress(out.err());
  // The source is opened before the target is looked at, so an unreadable source ends the command
  // with the target untouched.
  std::unique_ptr<DatabaseFile> source = DatabaseFile::open(out, progress, where, args.from);
  if (!source) return kExitFailed;
  ApiDocumentRef target;
  std::string shown = args.to;
  if (DbDocumentStore* store = dbDocumentStoreFor(args.to)) {
    std::string why;
    shown = store->shownName(args.to);
    if (!store->check(args.to, why)) {
      out.error(where + ": cannot write " + shown + ": " + why);
      return kExitFailed;
    }
    target.setDocument(DbLocationDocument(store->kind(), args.to));
  } else {
    target.setDocument(ApiFullPathDocument(RWClassicCString(fileIdentity(args.to))));
  }
  DbDatabase& db = source->database();
  // Cleared so that a failure below reports what the write said, not something left over from
  // reading the source.
  apiErr.clear();
  uint64_t nodes = countNodes(db);
  progress.opaque("writing " + shown, nodes, std::to_string(nodes) + " nodes");
  DbWrite writer(db, target, db);
  bool ok = writer.execute();
  progress.clear();
  if (!ok) {
    out.error(where + ": could not write " + shown + ": " + source->lastReport("the write failed"));
    return kExitFailed;
  }
  // The number is the writer's own; the one from countNodes() above serves the progress display.
  out.line(std::string(push ? "pushed " : "pulled ") + count(writer.nodeCount(), "node", "nodes") + " of " +
           source->name() + (push ? " to " : " into ") + shown);
  return kExitOk;
}

Command addCopyCommand(CLI::App& parent, const std::string& name, const char* help, const char* fromName,
                       const char* toName) {
  auto args = std::make_shared<CopyArgs>();
  CLI::App* app = parent.add_subcommand(name, help);
  app->add_option(fromName, args->from, "copied from")->required()->type_name(fromName);
  app->add_option(toName, args->to, "replaced by the copy")->required()->type_name(toName);
  // `name` is captured by value: the parameter is a reference to a temporary string made from the
  // caller's literal, which is gone when the handler runs. `args` is shared for a like reason, as
  // the options fill it during parsing.
  return {app, [args, name](Output& out) { return copyWhole(out, name, *args); }};
}

}  // namespace

Command addPushCommand(CLI::App& parent) {
  return addCopyCommand(parent, "push", "Copy a database file whole to a LOCATION (a model in PostgreSQL), replacing it",
                        "FILE", "LOCATION");
}

Command addPullCommand(CLI::App& parent) {
  return addCopyCommand(parent, "pull", "Copy the model at a LOCATION whole into a database file, replacing it",
                        "LOCATION", "FILE");
}

}  // namespace kvmodel
