// `kvmodel find FILE (NAME | --prefix TEXT | --glob PATTERN) [--json]`
#include <memory>

#include "KvmCommand.h"
#include "KvmInput.h"
#include "KvmList.h"

namespace kvmodel {

// Sets up a read-only search: defineFindArgs binds the search options to the shared Args, and the
// callback opens the file and passes both to findNodes, whose result is the exit code.
Command addFindCommand(CLI::App& parent) {
  struct Args {
    std::string file;
    FindArgs find;
  };
  auto args = std::make_shared<Args>();
  CLI::App* app = parent.add_subcommand(
      "find", "List the nodes that bear a name, one that begins with a text, or one that matches a pattern");
  app->add_option("FILE", args->file, "the database file (- for standard input)")->required()->type_name("FILE");
  defineFindArgs(*app, args->find);
  return {app, [args](Output& out) {
            Progress progress(out.err());
            // The local pointer owns the open file, and the Job below only refers to it, so it
            // must stay in scope until findNodes returns.
            std::unique_ptr<DatabaseFile> file = openForReading(out, progress, "find", args->file);
            if (!file) return kExitFailed;
            return findNodes(Job{out, progress, *file, "find"}, args->find);
          }};
}

}  // namespace kvmodel
