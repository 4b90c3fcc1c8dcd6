// `kvmodel check FILE [--json]`: reads the whole file through KvReadDatabase, which
// checks every byte (checksums, lengths, keys, records) and fails whole at
// the first damage, saying what and where. New files that interrupted
// saves left beside it are named too (the next change removes them).
#include <memory>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Platform/PlatformFile.h>
#include "KvmCommand.h"
#include "KvmDatabaseFile.h"
#include "KvmDump.h"
#include "KvmInput.h"
#include <kestrelmodel/Model/KvObj.h>

namespace kvmodel {

Command addCheckCommand(CLI::App& parent) {
  struct Args {
    std::string file;
    bool json = false;
  };
  auto args = std::make_shared<Args>();
  CLI::App* app =
      parent.add_subcommand("check", "Read the whole file and say whether it is sound, or what is wrong where");
  app->add_option("FILE", args->file, "the database file (- for standard input)")->required()->type_name("FILE");
  app->add_flag("--json", args->json, "write the result as JSON (the account of damage still goes to standard error)");
  return {app, [args](Output& out) {
            const std::string& file = args->file;
            // Progress goes to the error stream, so that standard output holds the result alone,
            // which matters to a reader of the JSON.
            Progress progress(out.err());
            std::unique_ptr<DatabaseFile> f = openForReading(out, progress, "check", file);
            Json j;
            j["file"] = file == "-" ? kStandardInputName : file;
            j["sound"] = f != nullptr;
            // With --json a failure still gives an object, but one with just `file` and `sound`
            // set to false; without it this handler writes nothing to standard output and the exit
            // code tells.
            if (!f) {
              if (args->json) out.line(jsonLine(j));
              return kExitFailed;
            }
            const DbDatabase& db = f->database();
            uint64_t models = 0, domains = 0, all = 0;
            // The database is itself a domain, so it starts the list. Keeping the open domains
            // here instead of recursing means that deep nesting does not use up the call stack.
            // The database itself is not counted: one model object beside a domain that holds
            // another gives 3 nodes, 2 model objects and 1 domain.
            std::vector<const DbDomain*> open{&db};
            while (!open.empty()) {
              const DbDomain* d = open.back();
              open.pop_back();
              for (const DbNode* n : d->children()) {
                ++all;
                // The two tests are independent, and a node that passes neither still counts in
                // `all`, so the numbers need not add up.
                if (n->type() == KvObj::kType) ++models;
                if (n->isDomainNode()) {
                  ++domains;
                  open.push_back(static_cast<const DbDomain*>(n));
                }
              }
            }
            if (args->json) {
              j["fileVersion"] = db.databaseVersion().toString();
              j["nodes"] = all;
              j["modelObjects"] = models;
              j["domains"] = domains;
              Json leftOver = Json::array();
              for (const PlatformStaleFile& stale : platformStaleTempFiles(f->identity()))
                leftOver.push_back({{"path", stale.path}, {"bytes", stale.size}});
              // The key is left out when there is nothing to list, so a reader must take its
              // absence as none. Left-over files do not make the database unsound: the exit code
              // stays kExitOk.
              if (!leftOver.empty()) j["leftOver"] = std::move(leftOver);
              out.line(jsonLine(j));
              return kExitOk;
            }
            out.line(f->name() + ": sound (file version " + db.databaseVersion().toString() + ", " +
                     count(all, "node", "nodes") + ": " + count(models, "model object", "model objects") + ", " +
                     count(domains, "domain", "domains") + ")");
            for (const PlatformStaleFile& stale : platformStaleTempFiles(f->identity()))
              out.line("left over: " + stale.path + " (" + sizeInWords(stale.size) +
                           "), the new file of a save that was interrupted; the next change removes it",
                       1);
            return kExitOk;
          }};
}

}  // namespace kvmodel
