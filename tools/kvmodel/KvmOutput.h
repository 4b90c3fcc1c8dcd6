// What kvmodel writes: results to one stream, errors to another, with the
// text forms every subcommand shares (UTF-8 names, dotted keys). Borrows the
// streams; they must outlive it.
#ifndef KV_TOOLS_KVMODEL_KVMOUTPUT_H
#define KV_TOOLS_KVMODEL_KVMOUTPUT_H

#include <ostream>
#include <string>

#include "ApiBaseKv/ApiKey.h"
#include "RW/RWClassicWString.h"

namespace kvmodel {

// Exit codes of the command.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the command ran and could not do its job
constexpr int kExitUsage = 2;   // the command line was wrong

class Output {
 public:
  Output(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  // One line of results, indented by `depth` steps of two spaces.
  void line(const std::string& text, int depth = 0);
  // One line to the error stream, prefixed with "kvmodel: ".
  void error(const std::string& text);

  // A display name as UTF-8 in double quotes (units that are no Unicode
  // scalar value come out as U+FFFD).
  static std::string quoted(const RWClassicWString& name);
  // A key in its dotted form ("1.4.2"); the database itself is "(root)".
  static std::string key(const ApiKey& key);

 private:
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace kvmodel

#endif
