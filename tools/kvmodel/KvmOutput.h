// What kvmodel writes: results to one stream, errors to another, and the text
// forms every subcommand shares. Names and descriptions are shown as UTF-8 in
// double quotes with control characters escaped (a name read from a file
// cannot move the cursor or recolour the terminal); keys in their dotted form.
// Borrows the streams; they must outlive it. One thread.
#ifndef KV_TOOLS_KVMODEL_KVMOUTPUT_H
#define KV_TOOLS_KVMODEL_KVMOUTPUT_H

#include <ostream>
#include <string>

#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>
#include <kestrelmodel/host/RW/RWClassicWString.h>

class DbNode;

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
  // One line to the error stream, prefixed with "kvmodel: ". Line breaks in
  // `text` are shown escaped, so an error is always one line.
  void error(const std::string& text);
  // Writes out what results are pending (before a prompt, before exiting).
  void flush();
  std::ostream& out() { return out_; }
  std::ostream& err() { return err_; }

  // Text as UTF-8 in double quotes; `"`, `\` and control characters are
  // escaped C-style (\n, \t, \x1b, ...), and so are the characters that
  // could make a terminal show the text other than it is: C1 controls,
  // bidirectional overrides, isolates and marks, line and paragraph
  // separators (\u0085, \u202e, \u2028, ...). Units that are no Unicode
  // scalar value come out as U+FFFD.
  static std::string quoted(const RWClassicWString& text);
  static std::string quoted(const std::string& utf8);
  // A key in its dotted form ("1.4.2"); the database itself is "(root)".
  static std::string key(const ApiKey& key);
  // What a node is, in words: "model object", "domain", "instance manager", ...
  static std::string nodeKind(const DbNode& node);
  // The same for a node type code.
  static std::string nodeKindOfType(long type);
  // The node's behaviour in words: "persistent", "transient", "new".
  static std::string behaviour(const DbNode& node);

 private:
  std::ostream& out_;
  std::ostream& err_;
};

// "1 node", "2 nodes".
std::string count(uint64_t n, const std::string& singular, const std::string& plural);

// Parses a key written as the user gave it: one or more components of 1 to
// 4294967295 joined by dots ("1.4.2"). False for anything else, the empty
// text included (the database itself is never named by a key argument).
bool parseKey(const std::string& text, ApiKey& out);

// Appends the UTF-8 form of the Unicode scalar value `scalar`.
void appendUtf8(std::string& out, uint32_t scalar);

// Text given on the command line (UTF-8) as a wide string.
RWClassicWString wideFromUtf8(const std::string& utf8);

}  // namespace kvmodel

#endif
