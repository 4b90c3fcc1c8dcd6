// The subcommands of kvmodel. Each lives in a source file of its own and has
// one adder here: the adder declares the subcommand and its options on the
// application and answers what runs it once the command line is parsed.
#ifndef KV_TOOLS_KVMODEL_KVMCOMMAND_H
#define KV_TOOLS_KVMODEL_KVMCOMMAND_H

#include <functional>

#include <CLI/CLI.hpp>

#include "KvmOutput.h"

namespace kvmodel {

struct Command {
  CLI::App* app;                    // the subcommand, owned by the parent application
  std::function<int(Output&)> run;  // answers the exit code
};

Command addDemoCommand(CLI::App& parent);      // demo.cpp
Command addNewCommand(CLI::App& parent);       // new.cpp
Command addAddCommand(CLI::App& parent);       // add.cpp
Command addRenameCommand(CLI::App& parent);    // rename.cpp
Command addDescribeCommand(CLI::App& parent);  // describe.cpp
Command addRmCommand(CLI::App& parent);        // rm.cpp
Command addLsCommand(CLI::App& parent);        // ls.cpp
Command addFindCommand(CLI::App& parent);      // find.cpp
Command addImportCommand(CLI::App& parent);    // import.cpp
Command addCheckCommand(CLI::App& parent);     // check.cpp
Command addJtCommand(CLI::App& parent);        // jt.cpp
Command addShellCommand(CLI::App& parent);     // shell.cpp
Command addDumpCommand(CLI::App& parent);      // dump.cpp
Command addLoadCommand(CLI::App& parent);      // load.cpp
Command addDiffCommand(CLI::App& parent);      // diff.cpp
Command addServeCommand(CLI::App& parent);     // serve.cpp
Command addPushCommand(CLI::App& parent);      // copy.cpp
Command addPullCommand(CLI::App& parent);      // copy.cpp
Command addWatchCommand(CLI::App& parent);     // watch.cpp

// Flushes standard output; a failed write there turns a success `code`
// into kExitFailed, with an error line. Answers the exit code.
int finishOutput(const std::string& name, int code);

// `kvmodel help [SUBCOMMAND | --all]` (argv: the words after "help").
int printHelp(CLI::App& app, int argc, char** argv);

// The one-line message for a command line CLI11 refused: "kvmodel: add:
// NAME is required (see kvmodel add --help)".
std::string usageMessage(const CLI::App& app, const CLI::Error& e);

}  // namespace kvmodel

#endif
