// kvmodel: inspects and changes KestrelModel database files from the command
// line, through the library's own actions and readers (docs/kvmodel.md).
// Exit codes: 0 success, 1 the command failed, 2 a usage error. Every error
// is one line on standard error.
#include <iostream>
#include <vector>

#include <CLI/CLI.hpp>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include "KvmCommand.h"
#include "KvmOutput.h"
#include <kestrelmodel/Model/KvInit.h>

namespace kvmodel {

std::string usageMessage(const CLI::App& app, const CLI::Error& e) {
  std::string path = app.get_name();
  std::string sub;
  for (const CLI::App* at = &app;;) {
    std::vector<CLI::App*> selected = at->get_subcommands();
    if (selected.empty()) break;
    at = selected.front();
    path += " " + at->get_name();
    sub += at->get_name() + ": ";
  }
  std::string what = e.what();
  if (!what.empty() && what.back() == '\n') what.pop_back();
  return "kvmodel: " + sub + what + " (see " + path + " --help)\n";
}

}  // namespace kvmodel

int main(int argc, char** argv) {
  // The library reports refusals to apiErr; kvmodel prints one line of its
  // own for each failure, with the report's detail, so apiErr stays quiet.
  apiErr.setSilent(true);
  kvInit();

  CLI::App app{"Looks into and changes KestrelModel database files.", "kvmodel"};
  app.set_version_flag("--version", "kvmodel " KVMODEL_VERSION);
  app.require_subcommand(1);
  app.failure_message([](const CLI::App* a, const CLI::Error& e) {
    return kvmodel::usageMessage(*a, e);
  });  // before the subcommands, which copy it
  app.footer("Keys are written as dotted paths from the database: 1.4.2. See docs/kvmodel.md.\n");

  std::vector<kvmodel::Command> commands;
  commands.push_back(kvmodel::addDemoCommand(app));
  commands.push_back(kvmodel::addNewCommand(app));
  commands.push_back(kvmodel::addAddCommand(app));
  commands.push_back(kvmodel::addRenameCommand(app));
  commands.push_back(kvmodel::addDescribeCommand(app));
  commands.push_back(kvmodel::addRmCommand(app));
  commands.push_back(kvmodel::addLsCommand(app));
  commands.push_back(kvmodel::addFindCommand(app));
  commands.push_back(kvmodel::addImportCommand(app));
  commands.push_back(kvmodel::addCheckCommand(app));
  commands.push_back(kvmodel::addJtCommand(app));
  commands.push_back(kvmodel::addShellCommand(app));
  commands.push_back(kvmodel::addDumpCommand(app));
  commands.push_back(kvmodel::addLoadCommand(app));
  commands.push_back(kvmodel::addDiffCommand(app));

  // CLI11 would call an unknown first word a missing subcommand.
  bool known = argc < 2 || argv[1][0] == '-';
  for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
    known = known || sub->get_name() == argv[1];
  if (!known) {
    std::cerr << "kvmodel: no subcommand " << argv[1] << " (see kvmodel --help)\n";
    return kvmodel::kExitUsage;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version come this way too, with exit code 0.
    return app.exit(e) == 0 ? kvmodel::kExitOk : kvmodel::kExitUsage;
  }

  kvmodel::Output out(std::cout, std::cerr);
  int code = kvmodel::kExitUsage;  // unreachable while one subcommand is required
  for (const kvmodel::Command& c : commands)
    if (c.app->parsed()) {
      code = c.run(out);
      break;
    }
  out.flush();
  return code;
}
