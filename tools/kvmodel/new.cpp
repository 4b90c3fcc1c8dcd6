// `kvmodel new FILE`: an empty database file.
#include <memory>

#include "KvmArgs.h"
#include "KvmCommand.h"
#include "KvmDatabaseFile.h"

namespace kvmodel {

// Creates an empty database and saves it at once, with no change in between. The single argument
// lives in a shared string, which parsing fills and the callback reads later.
Command addNewCommand(CLI::App& parent) {
  auto file = std::make_shared<std::string>();
  CLI::App* app = parent.add_subcommand("new", "Make a new, empty database file (FILE must not exist)");
  app->add_option("FILE", *file, "the database file to make")->required()->type_name("FILE");
  defineWaitOption(*app);
  return {app, [file](Output& out) {
            std::unique_ptr<DatabaseFile> f = DatabaseFile::create(out, "new", *file);
            if (!f) return kExitFailed;
            Progress progress(out.err());
            // Creating is not enough to report success: the line below is printed only once the
            // save has worked.
            if (!f->save(out, progress, "new")) return kExitFailed;
            out.line("made " + *file + " (an empty database)");
            return kExitOk;
          }};
}

}  // namespace kvmodel
