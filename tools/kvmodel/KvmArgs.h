// The arguments that several subcommands share, and the shell's commands
// too: each set is a plain struct and a function that declares it on a
// CLI11 application. Keys and object types are checked while the command
// line is parsed, so a malformed one is a usage error before any file is
// touched.
#ifndef KV_TOOLS_KVMODEL_KVMARGS_H
#define KV_TOOLS_KVMODEL_KVMARGS_H

#include <string>

#include <CLI/CLI.hpp>

#include <kestrelmodel/host/ApiBaseKv/ApiObjType.h>

namespace kvmodel {

// `add NAME [--description TEXT] [--in KEY] [--domain] [--transient]`
struct AddArgs {
  std::string name;
  std::string description;
  std::string in;  // empty: the database itself
  bool domain = false;
  bool transient = false;
  bool hasDescription() const { return descriptionOption && descriptionOption->count() > 0; }
  CLI::Option* descriptionOption = nullptr;
};
void defineAddArgs(CLI::App& app, AddArgs& args);

// `ls [KEY] [--tree] [--type TYPE] [--json]`
struct LsArgs {
  std::string key;  // empty: the whole database; else the subtree of this node
  bool tree = false;
  std::string type;  // empty: every node
  bool json = false;
};
void defineLsArgs(CLI::App& app, LsArgs& args);

// `find NAME | --prefix TEXT | --glob PATTERN [--json]`
struct FindArgs {
  std::string name, prefix, glob;
  bool json = false;
  // Given on the command line (an empty prefix or pattern is one too).
  bool byPrefix() const { return prefixOption && prefixOption->count() > 0; }
  bool byGlob() const { return globOption && globOption->count() > 0; }
  CLI::Option* prefixOption = nullptr;
  CLI::Option* globOption = nullptr;
};
void defineFindArgs(CLI::App& app, FindArgs& args);

// `--wait SECONDS`: how long a changing command waits for another process
// that is changing the same file (default 10).
void defineWaitOption(CLI::App& app);

// Checks that an argument is a key (parseKey), for --in options.
CLI::Validator keyCheck();

// A KEY argument (positional), required.
void defineKeyArg(CLI::App& app, std::string& key, const std::string& help);

// The object type that `text` names: a registered name ("object") or a
// number. kNoType when it names none.
ApiObjType::Type objectTypeOf(const std::string& text);

// Text for --help about keys.
extern const char* const kKeyHelp;

}  // namespace kvmodel

#endif
