// `kvmodel add FILE NAME [--description TEXT] [--in KEY] [--domain] [--transient]`
#include <memory>

#include "KvmCommand.h"
#include "KvmEdit.h"

namespace kvmodel {

Command addAddCommand(CLI::App& parent) {
  struct Args {
    std::string file;
    AddArgs add;
  };
  // Shared because the options write into it when the command line is parsed, after this function
  // has returned, and the handler reads it later still; the handler's copy of the pointer keeps
  // the fields alive.
  auto args = std::make_shared<Args>();
  CLI::App* app = parent.add_subcommand("add", "Add a model object (a named part, with a description if wanted) to the database or to a domain");
  app->add_option("FILE", args->file, "the database file")->required()->type_name("FILE");
  defineWaitOption(*app);
  defineAddArgs(*app, args->add);
  return {app, [args](Output& out) {
            return runChange(out, "add", args->file, [&](const Job& job) { return addNode(job, args->add); });
          }};
}

}  // namespace kvmodel
