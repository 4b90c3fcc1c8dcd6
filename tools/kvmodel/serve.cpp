// `kvmodel serve FILE [--port N] [--edit] [--diff OTHER]`: a page in the
// web browser over one model file, served on the loopback addresses until
// Ctrl-C (SIGINT) or SIGTERM. Prints the page's address, with the
// session's access token, as the one line of standard output.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <kestrelmodel/KestrelModel.h>

#include "KvmCommand.h"
#include "KvmServeModel.h"
#include "KvmServer.h"

namespace kvmodel {
namespace {

struct ServeArgs {
  std::string file;
  int port = 0;
  bool edit = false;
  std::string diff;
};

int serve(Output& out, const ServeArgs& args) {
  auto fail = [&out](const std::string& text) {
    out.error("serve: " + text);
    return kExitFailed;
  };
  KvModelResult<KvModelFile> model = KvModelFile::open(args.file);
  if (!model) return fail(args.file + ": " + model.error().message());
  std::optional<KvModelFile> other;
  if (!args.diff.empty()) {
    KvModelResult<KvModelFile> o = KvModelFile::open(args.diff);
    if (!o) return fail(args.diff + ": " + o.error().message());
    other = std::move(*o);
  }
  std::string token = Server::newToken();
  if (token.empty()) return fail("no random source for the access token");

  // The signals are taken by the waiter below alone, not by the server's
  // threads, which inherit this mask.
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGINT);
  sigaddset(&stopping, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);

  ServeModel served(*model, other ? &*other : nullptr, args.edit);
  Server server(served, token);
  std::string why, warning;
  if (!server.bind(args.port, why, warning)) return fail(why);
  if (!warning.empty()) out.error("serve: " + warning);
  out.out() << server.url() << std::endl;
  out.err() << "kvmodel: serve: " << model->path() << (args.edit ? " (changes allowed)" : " (read-only)")
            << "; Ctrl-C stops" << std::endl;

  std::atomic<bool> done{false};
  std::thread serving([&] {
    server.run();
    done = true;
  });
  int signal = 0;
  sigwait(&stopping, &signal);
  // A stop that came before the server listened is given again.
  while (!done) {
    server.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  serving.join();
  if (model->isModified()) out.error("serve: the changes not saved to " + model->path() + " are dropped");
  return kExitOk;
}

}  // namespace

Command addServeCommand(CLI::App& parent) {
  auto args = std::make_shared<ServeArgs>();
  CLI::App* app = parent.add_subcommand(
      "serve", "Show a model file in the web browser: its tree, nodes, search, history, sizes and a diff");
  app->add_option("FILE", args->file, "the database file")->required()->type_name("FILE");
  app->add_option("--port", args->port, "the port on 127.0.0.1 and ::1 (default: a free one)")
      ->check(CLI::Range(0, 65535))
      ->type_name("N");
  app->add_flag("--edit", args->edit, "let the page rename, describe, add, remove, undo, redo and save");
  app->add_option("--diff", args->diff, "a second database file for the page's diff view")->type_name("OTHER");
  return {app, [args](Output& out) { return serve(out, *args); }};
}

}  // namespace kvmodel
