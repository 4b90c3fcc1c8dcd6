// kvmodel: inspects and changes KestrelModel database files from the command
// line, through the library's own actions and readers (docs/kvmodel.md).
// Exit codes: 0 success, 1 the command failed, 2 a usage error. Every error
// is one line on standard error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include <CLI/CLI.hpp>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include "KvmCommand.h"
#include "KvmOutput.h"
#include <kestrelmodel/Model/KvInit.h>
#include <kestrelmodel/pg/KvPgStore.h>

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

int finishOutput(const std::string& name, int code) {
  // Results that did not reach standard output (a full disk, a closed pipe)
  // make the command fail.
  std::cout.flush();
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || std::cout.bad()) {
    int e = errno;
    std::cerr << "kvmodel: " << (name.empty() ? "" : name + ": ") << "could not write to standard output"
              << (e ? std::string(": ") + std::strerror(e) : std::string()) << '\n';
    if (code == kExitOk) code = kExitFailed;
  }
  return code;
}

int printHelp(CLI::App& app, int argc, char** argv) {
  if (argc == 0) {
    std::cout << app.help();
    return kExitOk;
  }
  std::string first = argv[0];
  if (first == "--all") {
    // The man page: the whole command's help, then each subcommand's.
    // The footer once, at the end of the whole command's part.
    std::cout << app.help();
    for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
      std::string text = sub->help(app.get_name());
      size_t footer = text.rfind(app.get_footer());
      if (!app.get_footer().empty() && footer != std::string::npos) text.erase(footer);
      while (text.size() > 1 && text[text.size() - 1] == '\n' && text[text.size() - 2] == '\n') text.pop_back();
      std::cout << "\n" << text;
    }
    return kExitOk;
  }
  for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
    if (sub->get_name() == first) {
      std::cout << sub->help(app.get_name());
      return kExitOk;
    }
  std::cerr << "kvmodel: help: no subcommand " << first << " (see kvmodel help)\n";
  return kExitUsage;
}

}  // namespace kvmodel

int main(int argc, char** argv) {
  // The library reports refusals to apiErr; kvmodel prints one line of its
  // own for each failure, with the report's detail, so apiErr stays quiet.
  apiErr.setSilent(true);
  kvInit();
  kvPgInit();  // locations of models in PostgreSQL serve wherever a file does

  CLI::App app{"Looks into and changes KestrelModel database files, and models kept in PostgreSQL.", "kvmodel"};
  app.set_version_flag("--version", "kvmodel " KVMODEL_VERSION);
  app.require_subcommand(1);
  app.failure_message([](const CLI::App* a, const CLI::Error& e) {
    return kvmodel::usageMessage(*a, e);
  });  // before the subcommands, which copy it
  app.footer("Keys are written as dotted paths from the database: 1.4.2. Exit status: 0 success, 1 failure, 2 usage "
             "error. See kvmodel help SUBCOMMAND, and docs/kvmodel.md.\n");
  bool quiet = false;
  app.add_flag("-q,--quiet", quiet, "print nothing but errors (the exit status says how it went)");
  app.fallthrough();  // before the subcommands, which copy it: `kvmodel add -q ...` works too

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
  commands.push_back(kvmodel::addServeCommand(app));
  commands.push_back(kvmodel::addPushCommand(app));
  commands.push_back(kvmodel::addPullCommand(app));
  commands.push_back(kvmodel::addWatchCommand(app));

  if (argc >= 2 && std::strcmp(argv[1], "help") == 0)
    return kvmodel::finishOutput("help", kvmodel::printHelp(app, argc - 2, argv + 2));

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
    return kvmodel::finishOutput("", app.exit(e) == 0 ? kvmodel::kExitOk : kvmodel::kExitUsage);
  }

  std::ostream nowhere(nullptr);  // --quiet: results go nowhere
  kvmodel::Output out(quiet ? nowhere : std::cout, std::cerr);
  int code = kvmodel::kExitUsage;  // unreachable while one subcommand is required
  std::string name;
  for (const kvmodel::Command& c : commands)
    if (c.app->parsed()) {
      name = c.app->get_name();
      code = c.run(out);
      break;
    }
  return kvmodel::finishOutput(name, code);
}
