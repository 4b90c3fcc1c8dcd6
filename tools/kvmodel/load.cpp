// `kvmodel load TEXT|- FILE`: makes the database file FILE (which must not
// exist) from a dump, in one transaction: a dump with any fault leaves no
// file behind.
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>
#include "KvmCommand.h"
#include "KvmInput.h"
#include "KvmLoad.h"

namespace kvmodel {

// Builds a new database file from dump text read from a file or standard input. The callback opens
// the text, creates the database, runs loadDump inside one transaction, and saves only after the
// commit. The success line is printed last, once the save has worked.
Command addLoadCommand(CLI::App& parent) {
  struct Args {
    std::string text, file;
  };
  auto args = std::make_shared<Args>();
  CLI::App* app = parent.add_subcommand("load", "Make a new database file from the text dump writes");
  app->add_option("TEXT", args->text, "the text (- for standard input)")->required()->type_name("TEXT");
  app->add_option("FILE", args->file, "the database file to make (it must not exist)")->required()->type_name("FILE");
  return {app, [args](Output& out) {
            // Declared out here because `in` may point to it until loadDump has finished reading.
            std::ifstream textFile;
            std::istream* in = &std::cin;
            std::string source = args->text == "-" ? kStandardInputName : args->text;
            if (args->text != "-") {
              // Binary mode keeps the platform from translating line ends, so loadDump gets the
              // bytes as stored.
              textFile.open(args->text, std::ios::binary);
              if (!textFile) {
                out.error("load: cannot open " + args->text);
                return kExitFailed;
              }
              in = &textFile;
            }
            // Comes after the text has been opened, so a mistyped TEXT fails before any database
            // is created.
            std::unique_ptr<DatabaseFile> file = DatabaseFile::create(out, "load", args->file);
            if (!file) return kExitFailed;
            Progress progress(out.err());
            Job job{out, progress, *file, "load"};
            KvExTransactionMgr& tm = KvExTransactionMgr::the();
            tm.begin("load " + source);
            uint64_t nodes = 0;
            int code = loadDump(job, *in, source, nodes);
            if (code != kExitOk) {
              // Every begin must be closed by an abort or a commit; returning here also skips the
              // save below.
              tm.abort();
              return code;
            }
            tm.commit();
            if (!file->save(out, progress, "load")) return kExitFailed;
            out.line("loaded " + count(nodes, "node", "nodes") + " from " + source + " into " + args->file);
            return kExitOk;
          }};
}

}  // namespace kvmodel
