// kvmodel: inspects and works with KestrelModel databases from the command
// line. Exit codes: 0 success, 1 the command failed, 2 a usage error.
#include <iostream>
#include <vector>

#include <CLI/CLI.hpp>

#include "KvmCommand.h"
#include "KvmOutput.h"

int main(int argc, char** argv) {
  CLI::App app{"Works with KestrelModel object databases.", "kvmodel"};
  app.set_version_flag("--version", "kvmodel " KVMODEL_VERSION);
  app.require_subcommand(1);

  std::vector<kvmodel::Command> commands;
  commands.push_back(kvmodel::addDemoCommand(app));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version come this way too, with exit code 0.
    return app.exit(e) == 0 ? kvmodel::kExitOk : kvmodel::kExitUsage;
  }

  kvmodel::Output out(std::cout, std::cerr);
  for (const kvmodel::Command& c : commands)
    if (c.app->parsed()) return c.run(out);
  return kvmodel::kExitUsage;  // unreachable while one subcommand is required
}
