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

// `demo`: builds a small database in memory and shows it (demo.cpp).
Command addDemoCommand(CLI::App& parent);

}  // namespace kvmodel

#endif
