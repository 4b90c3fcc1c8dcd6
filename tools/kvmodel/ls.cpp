// `kvmodel ls FILE [KEY] [--tree] [--type TYPE] [--json]`
#include <memory>

#include "KvmCommand.h"
#include "KvmInput.h"
#include "KvmList.h"

namespace kvmodel {

// Sets up the listing command: defineLsArgs binds the KEY and filter options to the shared Args,
// and the callback opens the file for reading and lets listNodes print and choose the exit code.
Command addLsCommand(CLI::App& parent) {
  struct Args {
    std::string file;
    LsArgs ls;
  };
  auto args = std::make_shared<Args>();
  CLI::App* app =
      parent.add_subcommand("ls", "List the nodes: key, node type, behaviour, display name and description");
  app->add_option("FILE", args->file, "the database file (- for standard input)")->required()->type_name("FILE");
  defineLsArgs(*app, args->ls);
  return {app, [args](Output& out) {
            Progress progress(out.err());
            std::unique_ptr<DatabaseFile> file = openForReading(out, progress, "ls", args->file);
            if (!file) return kExitFailed;
            // The last Job field is the label that begins error lines, here the subcommand's name.
            return listNodes(Job{out, progress, *file, "ls"}, args->ls);
          }};
}

}  // namespace kvmodel
