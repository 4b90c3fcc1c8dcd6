// `kvmodel describe FILE KEY TEXT`
#include <memory>

#include "KvmCommand.h"
#include "KvmEdit.h"

namespace kvmodel {

// Declares the subcommand's arguments and pairs its parser with the callback that main runs once
// parsing has picked this subcommand. The callback hands describeNode to runChange as the work to
// do on the file, and runChange's result becomes the exit code.
Command addDescribeCommand(CLI::App& parent) {
  struct Args {
    std::string file, key, text;
    bool json = false;
  };
  // Shared because the options write into these fields during parsing, after this function has
  // returned.
  auto args = std::make_shared<Args>();
  CLI::App* app = parent.add_subcommand("describe", "Set a model object's description");
  app->add_option("FILE", args->file, "the database file")->required()->type_name("FILE");
  defineWaitOption(*app);
  defineKeyArg(*app, args->key, "the model object");
  app->add_option("TEXT", args->text, "the new description (UTF-8; may be empty)")->required()->type_name("TEXT");
  app->add_flag("--json", args->json, "write the result as JSON");
  return {app, [args](Output& out) {
            return runChange(out, "describe", args->file,
                             [&](const Job& job) { return describeNode(job, args->key, args->text, args->json); });
          }};
}

}  // namespace kvmodel
