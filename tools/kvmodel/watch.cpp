// `kvmodel watch LOCATION [--count N]`: prints each save of the model at a
// PostgreSQL location, by any client, as the server announces it
// (LISTEN/NOTIFY): the new version, how many nodes it added, changed and
// removed, and the nodes it wrote. Runs until interrupted, or N saves.
#include <memory>

#include <kestrelmodel/pg/KvPgLocation.h>
#include <kestrelmodel/pg/KvPgWatch.h>
#include "KvmCommand.h"

namespace kvmodel {
namespace {

// Nodes listed per save at most.
constexpr size_t kNodesShown = 20;

struct WatchArgs {
  std::string location;
  int count = 0;
};

int watch(Output& out, const WatchArgs& args) {
  const std::string shown = KvPgLocation::shown(args.location);
  if (!KvPgLocation::isLocation(args.location)) {
    out.error("watch: " + shown + " is no PostgreSQL location (see kvmodel watch --help)");
    return kExitUsage;
  }
  KvPgWatch w;
  std::string why;
  if (!w.open(args.location, why)) {
    out.error("watch: cannot watch " + shown + ": " + why);
    return kExitFailed;
  }
  out.line("watching " + shown + " (version " + std::to_string(w.openedAt()) + ")");
  out.flush();
  for (int seen = 0; args.count == 0 || seen < args.count; ++seen) {
    KvPgWatch::Change c;
    if (w.wait(-1, c, why) != 1) {
      out.error("watch: lost " + shown + ": " + why);
      return kExitFailed;
    }
    out.line("version " + std::to_string(c.version) + ": " + std::to_string(c.added) + " added, " +
             std::to_string(c.changed) + " changed, " + std::to_string(c.removed) + " removed");
    std::vector<KvPgWatch::Node> nodes;
    if (w.nodesOf(c.version, nodes, why)) {
      for (size_t i = 0; i < nodes.size() && i < kNodesShown; ++i)
        out.line(Output::key(nodes[i].key) + (nodes[i].hasName ? "  " + Output::quoted(nodes[i].name) : ""), 1);
      if (nodes.size() > kNodesShown) out.line("... and " + std::to_string(nodes.size() - kNodesShown) + " more", 1);
    }
    out.flush();
  }
  return kExitOk;
}

}  // namespace

Command addWatchCommand(CLI::App& parent) {
  auto args = std::make_shared<WatchArgs>();
  CLI::App* app = parent.add_subcommand("watch", "Print each save of the model at a PostgreSQL LOCATION, as it happens");
  app->add_option("LOCATION", args->location, "the model, such as pg:SERVICE#MODEL")->required()->type_name("LOCATION");
  app->add_option("--count", args->count, "stop after N saves (default: run until interrupted)")
      ->check(CLI::PositiveNumber)
      ->type_name("N");
  return {app, [args](Output& out) { return watch(out, *args); }};
}

}  // namespace kvmodel
