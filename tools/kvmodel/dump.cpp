// `kvmodel dump FILE [-o OUT|-]`: the whole database as text (KvmDump.h).
#include <memory>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include "KvmCommand.h"
#include "KvmDump.h"
#include "KvmEdit.h"
#include "KvmInput.h"

namespace kvmodel {

// Turns a database into JSON Lines: the callback opens the file for reading, lists its nodes in
// key order, builds the text in memory, and hands it to writeTextTo in one piece. A file that
// cannot be opened ends the command before any text is built.
Command addDumpCommand(CLI::App& parent) {
  struct Args {
    std::string file, output = "-";
  };
  auto args = std::make_shared<Args>();
  CLI::App* app = parent.add_subcommand(
      "dump", "Write the whole database as text, one node a line (JSON Lines), in key order; load makes it back");
  app->add_option("FILE", args->file, "the database file (- for standard input)")->required()->type_name("FILE");
  app->add_option("-o,--output", args->output, "where to write the text (default -, standard output)")
      ->type_name("OUT");
  return {app, [args](Output& out) {
            Progress progress(out.err());
            std::unique_ptr<DatabaseFile> file = openForReading(out, progress, "dump", args->file);
            if (!file) return kExitFailed;
            std::vector<const DbNode*> nodes = nodesInKeyOrder(file->database());
            // The head line comes before the nodes, so a database without nodes still gives one
            // line.
            std::string text = jsonLine(dumpHead()) + '\n';
            progress.begin("dumping " + file->name(), nodes.size());
            uint64_t done = 0;
            for (const DbNode* n : nodes) {
              text += jsonLine(nodeRecord(*n));
              text += '\n';
              // Counted after the record is added, so the last node brings the count to
              // nodes.size().
              progress.advance(++done);
            }
            progress.clear();
            return writeTextTo(out, "dump", args->output, text) ? kExitOk : kExitFailed;
          }};
}

}  // namespace kvmodel
