// `kvmodel rename FILE KEY NAME`
#include <memory>

#include "KvmCommand.h"
#include "KvmEdit.h"

namespace kvmodel {

// Binds the file, key and new name to shared arguments, then has runChange carry out renameNode on
// the file when main calls the callback.
Command addRenameCommand(CLI::App& parent) {
  struct Args {
    std::string file, key, name;
  };
  auto args = std::make_shared<Args>();
  CLI::App* app = parent.add_subcommand("rename", "Give a model object a new display name");
  app->add_option("FILE", args->file, "the database file")->required()->type_name("FILE");
  defineWaitOption(*app);
  // Positionals fill in the order they are declared: `rename m.db 1.4 Gear` gives key 1.4 and name
  // Gear.
  defineKeyArg(*app, args->key, "the model object");
  app->add_option("NAME", args->name, "the new display name (UTF-8; may be empty)")->required()->type_name("NAME");
  return {app, [args](Output& out) {
            return runChange(out, "rename", args->file,
                             [&](const Job& job) { return renameNode(job, args->key, args->name); });
          }};
}

}  // namespace kvmodel
