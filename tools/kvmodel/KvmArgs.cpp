/*
 * Declares the arguments that subcommands share on a CLI11 application and turns their text into
 * values. Each validator answers an empty string to accept the text and a message to refuse it.
 * The options write into the caller's structs by reference, so those must live until parsing is
 * over. The wait option instead hands its value to setLockWaitSeconds, which holds for the whole
 * process.
 */
#include "KvmArgs.h"

#include <charconv>

#include "KvmDatabaseFile.h"
#include "KvmOutput.h"

namespace kvmodel {

const char* const kKeyHelp = "a node's key: its path of components from the database, joined by dots (1.4.2)";

// The parsed ApiKey is dropped and the option keeps the text, so whoever needs the key runs
// parseKey on it again.
CLI::Validator keyCheck() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        ApiKey k;
        if (parseKey(text, k)) return {};
        return "'" + text + "' is not a key (write keys as 1.4.2: components from 1 up, joined by dots)";
      },
      "", "key");
}

namespace {

CLI::Validator typeValidator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        if (objectTypeOf(text) != ApiObjType::kNoType) return {};
        std::string known;
        for (ApiObjType::Type t : ApiObjTypeCatalogue::the().all())
          known += (known.empty() ? "" : ", ") + ApiObjTypeCatalogue::the().name(t);
        return "'" + text + "' is no object type (a number, or one of: " + known + ")";
      },
      "", "type");
}

}  // namespace

// Names are looked up before numbers, so a registered name made of digits would win over its
// numeric reading. A number need not be registered: "4711" passes as 4711. "12x" stops before the
// end of the text, "-3" is negative and a value too large for int sets ec, and these give kNoType.
ApiObjType::Type objectTypeOf(const std::string& text) {
  ApiObjType::Type t = ApiObjTypeCatalogue::the().byName(text);
  if (t != ApiObjType::kNoType) return t;
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || v < 0) return ApiObjType::kNoType;
  return v;
}

void defineWaitOption(CLI::App& app) {
  app.add_option_function<double>(
         "--wait", [](double seconds) { setLockWaitSeconds(seconds); },
         "how long to wait for another process changing the file (default 10)")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            double v = -1;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            // from_chars also reads "nan" and "inf"; nan fails both comparisons and inf fails the
            // upper bound, so neither gets through.
            if (ec == std::errc() && end == text.data() + text.size() && v >= 0 && v <= 86400) return {};
            return "'" + text + "' is no number of seconds from 0 to 86400";
          },
          "", "seconds"))
      ->type_name("SECONDS");
}

void defineAddArgs(CLI::App& app, AddArgs& args) {
  app.add_option("NAME", args.name, "display name of the new model object (UTF-8)")->required()->type_name("NAME");
  // The option is kept because its count tells --description "" (set an empty one) from no
  // --description at all; the string is empty in both cases.
  args.descriptionOption = app.add_option("--description", args.description, "its description")->type_name("TEXT");
  app.add_option("--in", args.in, std::string("the domain to add to (default: the database itself); ") + kKeyHelp)
      ->check(keyCheck())
      ->type_name("KEY");
  app.add_flag("--domain", args.domain,
               "make a new domain there and the model object inside it (a domain has no name of its own)");
  app.add_flag("--transient", args.transient, "switch the new object to transient: it is never saved");
}

void defineLsArgs(CLI::App& app, LsArgs& args) {
  app.add_option("KEY", args.key, std::string("list only this node and what it holds; ") + kKeyHelp)
      ->check(keyCheck())
      ->type_name("KEY");
  CLI::Option* tree = app.add_flag("--tree", args.tree, "show the nodes as a tree, indented under their domains");
  CLI::Option* type =
      app.add_option("--type", args.type, "only the database objects of this object type (a name or a number)")
          ->check(typeValidator())
          ->type_name("TYPE");
  type->excludes(tree);
  app.add_flag("--json", args.json, "write JSON instead of text");
}

void defineFindArgs(CLI::App& app, FindArgs& args) {
  CLI::Option* name = app.add_option("NAME", args.name, "the name, exactly (UTF-8)")->type_name("NAME");
  CLI::Option* prefix =
      app.add_option("--prefix", args.prefix, "the names that begin with TEXT instead")->type_name("TEXT");
  CLI::Option* glob =
      app.add_option("--glob", args.glob,
                     "the names that match PATTERN instead: * any text, ? any one character, [abc] one of these, "
                     "\\ takes the next character as it is")
          ->type_name("PATTERN");
  args.prefixOption = prefix;
  args.globOption = glob;
  name->excludes(prefix)->excludes(glob);
  prefix->excludes(glob);
  app.add_flag("--json", args.json, "write JSON instead of text");
  // None of the three can be marked required, since one of the others will do instead. The
  // callback runs after parsing and counts occurrences, so --prefix "" is accepted as given.
  app.callback([name, prefix, glob] {
    if (!name->count() && !prefix->count() && !glob->count())
      throw CLI::RequiredError("NAME (or --prefix or --glob)");
  });
}

void defineKeyArg(CLI::App& app, std::string& key, const std::string& help) {
  app.add_option("KEY", key, help + "; " + kKeyHelp)->required()->check(keyCheck())->type_name("KEY");
}

}  // namespace kvmodel
