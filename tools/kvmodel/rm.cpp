// `kvmodel rm FILE KEY`
#include <memory>

#include "KvmCommand.h"
#include "KvmEdit.h"

namespace kvmodel {

// Takes a file and a key and leaves the removal to removeNode, run through runChange, whose result
// is the exit code. The callback holds its own share of Args, since it runs after this function
// has returned.
Command addRmCommand(CLI::App& parent) {
  struct Args {
    std::string file, key;
  };
  auto args = std::make_shared<Args>();
  CLI::App* app = parent.add_subcommand("rm", "Remove a node (a domain with everything in it), with delete alerting");
  app->add_option("FILE", args->file, "the database file")->required()->type_name("FILE");
  defineWaitOption(*app);
  defineKeyArg(*app, args->key, "the node to remove");
  return {app, [args](Output& out) {
            return runChange(out, "rm", args->file, [&](const Job& job) { return removeNode(job, args->key); });
          }};
}

}  // namespace kvmodel
