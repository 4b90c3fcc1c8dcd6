// `kvmodel check FILE`: reads the whole file through KvReadDatabase, which
// checks every byte (checksums, lengths, keys, records) and fails whole at
// the first damage, saying what and where. New files that interrupted
// saves left beside it are named too (the next change removes them).
#include <memory>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Platform/PlatformFile.h>
#include "KvmCommand.h"
#include "KvmDatabaseFile.h"
#include <kestrelmodel/Model/KvObj.h>

namespace kvmodel {

Command addCheckCommand(CLI::App& parent) {
  auto file = std::make_shared<std::string>();
  CLI::App* app =
      parent.add_subcommand("check", "Read the whole file and say whether it is sound, or what is wrong where");
  app->add_option("FILE", *file, "the database file")->required()->type_name("FILE");
  return {app, [file](Output& out) {
            Progress progress(out.err());
            std::unique_ptr<DatabaseFile> f = DatabaseFile::open(out, progress, "check", *file);
            if (!f) return kExitFailed;
            const DbDatabase& db = f->database();
            uint64_t models = 0, domains = 0, all = 0;
            std::vector<const DbDomain*> open{&db};
            while (!open.empty()) {
              const DbDomain* d = open.back();
              open.pop_back();
              for (const DbNode* n : d->children()) {
                ++all;
                if (n->type() == KvObj::kType) ++models;
                if (n->isDomainNode()) {
                  ++domains;
                  open.push_back(static_cast<const DbDomain*>(n));
                }
              }
            }
            out.line(*file + ": sound (file version " + db.databaseVersion().toString() + ", " +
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
