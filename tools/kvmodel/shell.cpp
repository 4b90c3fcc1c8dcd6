// `kvmodel shell FILE`: a line-by-line session on one database, from a
// terminal or from piped input. Each changing command is one transaction of
// the transaction manager, labelled with its line, so `undo` and `redo` go
// back and forth command by command (`history` lists the steps). Nothing
// reaches the file before `save`; on quit the session warns when the
// database is not what its file holds (an undo back to what was read or
// saved counts as what the file holds).
//
// A prompt is shown only when standard input is a terminal. Errors are one
// line each and name the input line ("shell: line 3: rename: ..."); the
// session goes on after them. Exit status: the worst of the commands' (0
// when all succeeded).
#include <algorithm>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>
#include <kestrelmodel/host/Platform/Platform.h>
#include "KvmCommand.h"
#include "KvmDatabaseFile.h"
#include "KvmEdit.h"
#include "KvmLineReader.h"
#include "KvmList.h"
#include "KvmShellWords.h"

namespace kvmodel {
namespace {

struct ShellCommand {
  const char* name;
  const char* usage;
  const char* help;
};

const ShellCommand kShellCommands[] = {
    {"ls", "ls [KEY] [--tree] [--type TYPE] [--json]", "list the nodes (those under KEY)"},
    {"find", "find NAME | --prefix TEXT | --glob PATTERN [--json]", "list the nodes that bear a name"},
    {"add", "add NAME [--description TEXT] [--in KEY] [--domain] [--transient]", "add a model object"},
    {"rename", "rename KEY NAME", "give a model object a new display name"},
    {"describe", "describe KEY TEXT", "set a model object's description"},
    {"rm", "rm KEY", "remove a node (a domain with everything in it)"},
    {"undo", "undo [N]", "take back the last change (or the last N)"},
    {"redo", "redo [N]", "make the last undone change again (or the last N)"},
    {"history", "history [--json]", "list the changes that undo and redo go through"},
    {"save", "save [FILE | --force]", "write the database to its file, or to a new FILE"},
    {"help", "help [COMMAND]", "list the commands, or show one command's options"},
    {"quit", "quit", "end the session (also: exit, Ctrl-D, or the end of the input)"},
};

// One shell session's state.
class Session {
 public:
  Session(Output& out, Progress& progress, DatabaseFile& file) : out_(out), progress_(progress), file_(file) {}

  // Runs one line; answers its exit code. Sets `quit` for quit and exit.
  int runLine(const std::string& line, unsigned lineNo, bool& quit);
  // Whether the database differs from its file.
  bool dirty() const { return !KvExTransactionMgr::the().isSaved(file_.database()); }

 private:
  // The CLI11 form of a command that takes arguments, with what runs it.
  struct Parsed {
    std::unique_ptr<CLI::App> app;
    std::function<int(const Job&)> run;
    bool changes = false;
  };
  Parsed grammar(const std::string& name);
  void printHelp(const std::vector<std::string>& words, const Job& job);
  int undoOrRedo(const std::vector<std::string>& words, const Job& job);
  void printHistory(bool json);

  Output& out_;
  Progress& progress_;
  DatabaseFile& file_;
  // Arguments of the command being parsed; the grammar's options point here.
  AddArgs add_;
  LsArgs ls_;
  FindArgs find_;
  std::string key_, text_;
};

Session::Parsed Session::grammar(const std::string& name) {
  Parsed p;
  p.app = std::make_unique<CLI::App>("", name);
  CLI::App& app = *p.app;
  add_ = AddArgs();
  ls_ = LsArgs();
  find_ = FindArgs();
  key_.clear();
  text_.clear();
  if (name == "ls") {
    defineLsArgs(app, ls_);
    p.run = [this](const Job& job) { return listNodes(job, ls_); };
  } else if (name == "find") {
    defineFindArgs(app, find_);
    p.run = [this](const Job& job) { return findNodes(job, find_); };
  } else if (name == "add") {
    defineAddArgs(app, add_);
    p.run = [this](const Job& job) { return addNode(job, add_); };
    p.changes = true;
  } else if (name == "rename") {
    defineKeyArg(app, key_, "the model object");
    app.add_option("NAME", text_, "the new display name")->required()->type_name("NAME");
    p.run = [this](const Job& job) { return renameNode(job, key_, text_); };
    p.changes = true;
  } else if (name == "describe") {
    defineKeyArg(app, key_, "the model object");
    app.add_option("TEXT", text_, "the new description")->required()->type_name("TEXT");
    p.run = [this](const Job& job) { return describeNode(job, key_, text_); };
    p.changes = true;
  } else if (name == "rm") {
    defineKeyArg(app, key_, "the node to remove");
    p.run = [this](const Job& job) { return removeNode(job, key_); };
    p.changes = true;
  } else {
    p.app.reset();
  }
  return p;
}

void Session::printHelp(const std::vector<std::string>& words, const Job& job) {
  if (words.size() > 1) {
    Parsed p = grammar(words[1]);
    if (p.app) {
      out_.out() << p.app->help();
      return;
    }
    for (const ShellCommand& c : kShellCommands)
      if (words[1] == c.name) {
        out_.line(std::string(c.usage) + ": " + c.help);
        return;
      }
    job.fail(kExitUsage, "no command " + Output::quoted(words[1]) + " (help lists them)");
    return;
  }
  out_.line("commands (keys are written 1.4.2; quote words with blanks in them):");
  for (const ShellCommand& c : kShellCommands) {
    std::string usage = c.usage;
    if (usage.size() < 38) {
      out_.line(usage + std::string(38 - usage.size(), ' ') + c.help, 1);
    } else {
      out_.line(usage, 1);
      out_.line(std::string(38, ' ') + c.help, 1);
    }
  }
}

int Session::runLine(const std::string& line, unsigned lineNo, bool& quit) {
  apiErr.clear();  // an error line gives the report of this line's work only
  std::string at = "shell: line " + std::to_string(lineNo);
  std::vector<std::string> words;
  std::string why;
  if (!splitShellWords(line, words, why)) {
    out_.error(at + ": " + why);
    return kExitUsage;
  }
  if (words.empty()) return kExitOk;
  const std::string& name = words[0];
  Job job{out_, progress_, file_, at + ": " + name};
  KvExTransactionMgr& tm = KvExTransactionMgr::the();

  if (name == "quit" || name == "exit") {
    quit = true;
    return kExitOk;
  }
  if (name == "help") {
    printHelp(words, job);
    return kExitOk;
  }
  if (name == "undo" || name == "redo") return undoOrRedo(words, job);
  if (name == "history") {
    bool json = words.size() == 2 && words[1] == "--json";
    if (words.size() > 2 || (words.size() == 2 && !json)) return job.fail(kExitUsage, "history takes --json only");
    printHistory(json);
    return kExitOk;
  }
  if (name == "save") {
    // save, save --force, save FILE (a new file; this one stays as it was)
    bool force = words.size() == 2 && words[1] == "--force";
    if (words.size() > 2 || (words.size() == 2 && !force && words[1].rfind("-", 0) == 0))
      return job.fail(kExitUsage, "save takes FILE or --force (see help save)");
    if (words.size() == 2 && !force) {
      if (!file_.saveAs(out_, progress_, job.where, words[1])) return kExitFailed;
      out_.line("saved a copy to " + words[1] + " (" + file_.name() + " is as it was)");
      return kExitOk;
    }
    if (!file_.save(out_, progress_, job.where, force)) {
      if (file_.replacedElsewhere())
        out_.error(job.where + ": the changes are kept here: save FILE writes them to a new file, save --force "
                               "overwrites the other process's file");
      return kExitFailed;
    }
    // Whatever store the database lives in, it now holds this state.
    KvExTransactionMgr::the().markSaved(file_.database());
    out_.line("saved " + file_.name());
    return kExitOk;
  }

  Parsed p = grammar(name);
  if (!p.app) return job.fail(kExitUsage, "no command " + Output::quoted(name) + " (help lists them)");
  std::vector<std::string> args(words.rbegin(), words.rend() - 1);  // CLI11 takes them last first
  try {
    p.app->parse(args);
  } catch (const CLI::CallForHelp&) {
    out_.out() << p.app->help();
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    return job.fail(kExitUsage, std::string(e.what()) + " (see help " + name + ")");
  }
  if (!p.changes) return p.run(job);

  // The words again, as the label undo and redo show.
  std::string label;
  for (const std::string& w : words)
    label += (label.empty() ? "" : " ") +
             (w.find_first_of(" \t\"'\\") == std::string::npos && !w.empty() ? w : Output::quoted(w));
  tm.begin(label);
  int code = p.run(job);
  if (code != kExitOk) {
    tm.abort();
    return code;
  }
  tm.commit();
  return kExitOk;
}

int Session::undoOrRedo(const std::vector<std::string>& words, const Job& job) {
  const std::string& name = words[0];
  bool undo = name == "undo";
  size_t n = 1;
  if (words.size() > 2) return job.fail(kExitUsage, name + " takes one number at most");
  if (words.size() == 2) {
    const std::string& w = words[1];
    if (w.empty() || w.size() > 9 || w.find_first_not_of("0123456789") != std::string::npos || std::stoul(w) == 0)
      return job.fail(kExitUsage, Output::quoted(w) + " is not a number of steps (1 or more)");
    n = std::stoul(w);
  }
  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  DbDatabase& db = file_.database();
  for (size_t done = 0; done < n; ++done) {
    if (undo ? !tm.canUndo(db) : !tm.canRedo(db)) {
      if (done == 0) return job.fail(kExitFailed, std::string("nothing to ") + name);
      return job.fail(kExitFailed, "nothing more to " + name + " after " + std::to_string(done) + " of " +
                                       std::to_string(n) + " steps");
    }
    std::string label = undo ? tm.undoLabel(db) : tm.redoLabel(db);
    if (!(undo ? tm.undo(db) : tm.redo(db))) return job.fail(kExitFailed, "could not " + name + " " + label);
    out_.line((undo ? "undid: " : "redid: ") + label);
  }
  return kExitOk;
}

void Session::printHistory(bool json) {
  KvExTransactionMgr& tm = KvExTransactionMgr::the();
  DbDatabase& db = file_.database();
  std::vector<KvExStepInfo> steps = tm.steps(db);
  size_t done = tm.undoCount(db);
  if (json) {
    // One object: the bound, the bytes kept, whether the database is as its
    // file, and the steps oldest first ("current" marks the next to undo).
    nlohmann::ordered_json j;
    j["saved"] = tm.isSaved(db);
    j["keptBytes"] = tm.keptBytes(db);
    j["maxBytes"] = tm.maxBytes(db);
    j["steps"] = nlohmann::ordered_json::array();
    for (size_t i = 0; i < steps.size(); ++i) {
      const KvExStepInfo& s = steps[i];
      j["steps"].push_back({{"label", s.label},
                            {"actions", s.actions},
                            {"bytes", s.bytes},
                            {"undone", !s.done},
                            {"current", i + 1 == done}});
    }
    out_.line(j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return;
  }
  std::string bound = tm.maxBytes(db) ? "at most " + sizeInWords(tm.maxBytes(db)) : "no bound";
  out_.line(std::to_string(steps.size()) + (steps.size() == 1 ? " step, " : " steps, ") +
            sizeInWords(tm.keptBytes(db)) + " kept (" + bound + "); " +
            (tm.isSaved(db) ? "the database is as its file" : "the database differs from its file"));
  for (size_t i = 0; i < steps.size(); ++i) {
    const KvExStepInfo& s = steps[i];
    std::string line = std::to_string(i + 1) + "  " + s.label + "  (" + std::to_string(s.actions) +
                       (s.actions == 1 ? " action, " : " actions, ") + sizeInWords(s.bytes) + ")";
    if (!s.done) line += "  undone";
    if (i + 1 == done) line += "  <- now";
    out_.line(line, 1);
  }
}

// Tab completion: command names first (and after help), keys where a
// command takes one. A key completes one component at a time: "2." offers
// the nodes in domain 2.
std::vector<std::string> completionsOf(const DatabaseFile& file, const std::vector<std::string>& before,
                                       const std::string& word) {
  std::vector<std::string> found;
  auto startsWith = [&](const std::string& s) { return s.compare(0, word.size(), word) == 0; };
  if (before.empty() || (before.size() == 1 && before[0] == "help")) {
    for (const ShellCommand& c : kShellCommands)
      if (startsWith(c.name)) found.push_back(c.name);
    if (startsWith("exit")) found.push_back("exit");
    return found;
  }
  const std::string& command = before[0];
  bool takesKey = before.back() == "--in" ||
                  (before.size() == 1 && (command == "rename" || command == "describe" || command == "rm" ||
                                          command == "ls"));
  if (!takesKey) return found;
  size_t dot = word.rfind('.');
  const DbDomain* domain = &file.database();
  if (dot != std::string::npos) {
    ApiKey key;
    DbNode* node = parseKey(word.substr(0, dot), key) ? file.database().databaseKeyToNode(key) : nullptr;
    if (!node || !node->isDomain()) return found;
    domain = static_cast<const DbDomain*>(node);
  }
  for (const DbNode* n : domain->children()) {
    std::string key = n->key().toString();
    if (startsWith(key)) found.push_back(key);
  }
  return found;
}

}  // namespace

Command addShellCommand(CLI::App& parent) {
  struct Args {
    std::string path;
    bool bail = false;
  };
  auto args = std::make_shared<Args>();
  CLI::App* app = parent.add_subcommand(
      "shell", "Work on one database line by line, with undo and redo: on a terminal with line editing, a history "
               "and tab completion, or from piped input");
  app->add_option("FILE", args->path, "the database file")->required()->type_name("FILE");
  app->add_flag("--bail", args->bail, "stop at the first command that fails (for scripts)");
  defineWaitOption(*app);
  return {app, [args](Output& out) {
            const std::string& path = args->path;
            Progress progress(out.err());
            std::unique_ptr<DatabaseFile> file = DatabaseFile::open(out, progress, "shell", path);
            if (!file) return kExitFailed;
            // As read: what its store holds.
            KvExTransactionMgr::the().markSaved(file->database());
            Session session(out, progress, *file);
            std::unique_ptr<LineReader> reader =
                makeLineReader(out, "kvmodel> ", [&file](const std::vector<std::string>& before,
                                                         const std::string& word) {
                  return completionsOf(*file, before, word);
                });
            if (reader->interactive()) out.line("kvmodel shell on " + path + "; help lists the commands");
            int worst = kExitOk;
            unsigned lineNo = 0;
            for (;;) {
              std::string line;
              LineReader::Got got = reader->read(line);
              if (got == LineReader::Got::kInterrupt) continue;  // the line is dropped, the session goes on
              bool quit = got == LineReader::Got::kEnd;
              if (!quit) {
                int code = session.runLine(line, ++lineNo, quit);
                worst = std::max(worst, code);
                out.flush();
                if (code != kExitOk && args->bail) {
                  out.error("shell: stopped at line " + std::to_string(lineNo) + " (--bail)");
                  break;
                }
              }
              // Leaving with unsaved changes is asked about on a terminal.
              if (quit && session.dirty() && reader->interactive() &&
                  !reader->ask("changes to " + path + " are not saved; quit anyway? (y/n)"))
                continue;
              if (quit) break;
            }
            if (session.dirty()) out.error("shell: changes to " + path + " were not saved");
            return worst;
          }};
}

}  // namespace kvmodel
