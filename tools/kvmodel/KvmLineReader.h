// Where the shell's lines come from. On a terminal (standard input and
// output both) a line editor with a history file and tab completion:
// emacs-style keys, the arrows, ~/.editrc; Ctrl-C abandons the line being
// typed (and never ends the session), Ctrl-D on an empty line ends the
// input. Standard input a terminal but output not: a plain prompt.
// Otherwise (piped input) plain lines without a prompt.
//
// The history file is $KVMODEL_HISTORY, else ~/.kvmodel_history; an empty
// KVMODEL_HISTORY keeps no file. It holds the last 1000 lines, saved after
// each one. One reader at a time; one thread.
#ifndef KV_TOOLS_KVMODEL_KVMLINEREADER_H
#define KV_TOOLS_KVMODEL_KVMLINEREADER_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KvmOutput.h"

namespace kvmodel {

// The completions of the word being typed (`word`, which may be empty),
// given the words before it on the line.
using Completer = std::function<std::vector<std::string>(const std::vector<std::string>& before, const std::string& word)>;

class LineReader {
 public:
  enum class Got {
    kLine,       // a line, in `line` (without its line break)
    kEnd,        // the end of the input (Ctrl-D on a terminal)
    kInterrupt,  // Ctrl-C: the line being typed was abandoned
  };
  virtual ~LineReader() = default;
  virtual Got read(std::string& line) = 0;
  // Whether a person is at the other end, who can be asked and is prompted.
  virtual bool interactive() const = 0;
  // Asks a question answered by y or n; the end of the input answers yes,
  // Ctrl-C no. Only asked when interactive().
  virtual bool ask(const std::string& question) = 0;
};

// The reader for the process's standard input, as described above; the
// prompt and the line editor write to `out`'s stream.
std::unique_ptr<LineReader> makeLineReader(Output& out, const std::string& prompt, Completer complete);

// The history file's path ("" for none), as described above.
std::string historyFilePath();

}  // namespace kvmodel

#endif
