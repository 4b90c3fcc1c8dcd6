// `kvmodel find FILE NAME`
#include <memory>

#include "KvmCommand.h"
#include "KvmList.h"

namespace kvmodel {

Command addFindCommand(CLI::App& parent) {
  struct Args {
    std::string file, name;
  };
  auto args = std::make_shared<Args>();
  CLI::App* app =
      parent.add_subcommand("find", "List the nodes that bear a display name (through the display-name index)");
  app->add_option("FILE", args->file, "the database file")->required()->type_name("FILE");
  app->add_option("NAME", args->name, "the display name, exactly (UTF-8)")->required()->type_name("NAME");
  return {app, [args](Output& out) {
            Progress progress(out.err());
            std::unique_ptr<DatabaseFile> file = DatabaseFile::open(out, progress, "find", args->file);
            if (!file) return kExitFailed;
            return findNodes(Job{out, progress, *file, "find"}, args->name);
          }};
}

}  // namespace kvmodel
