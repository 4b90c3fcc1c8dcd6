#include "KvmServer.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include <httplib.h>

#include "KvmServePage.h"

namespace kvmodel {
namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr size_t kMaxBody = 1 << 20;

void answer(httplib::Response& res, int status, const ServeJson& body) {
  res.status = status;
  // The replace handler puts U+FFFD for bytes that are not UTF-8; by default dump would throw on
  // them and the whole answer would be lost.
  res.set_content(body.dump(-1, ' ', false, ServeJson::error_handler_t::replace), kJson);
}

void refuse(httplib::Response& res, int status, const std::string& why) { answer(res, status, ServeJson{{"error", why}}); }

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A count from the query, `fallback` when it is not there; false for
// anything but decimal digits.
bool countParam(const httplib::Request& req, const char* name, size_t fallback, size_t& out) {
  out = fallback;
  if (!req.has_param(name)) return true;
  std::string text = req.get_param_value(name);
  // Nine digits at most, so the value stays within 999999999 and stoul cannot overflow. A
  // parameter given without a value is refused, not taken as the fallback.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoul(text);
  return true;
}

}  // namespace

// Goes through the whole token whatever differs, so the time taken does not show how many leading
// characters were right. A short `given` counts 1 for each missing place; a long one fails by its
// size alone. Two empty strings match, so the empty result of newToken must not be served with.
bool sameToken(const std::string& given, const std::string& token) {
  unsigned char differ = given.size() != token.size();
  for (size_t i = 0; i < token.size(); ++i) differ |= static_cast<unsigned char>(i < given.size() ? given[i] ^ token[i] : 1);
  return differ == 0;
}

std::string Server::newToken() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until all 16 are there, which hexText makes 32 characters.
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};  // no source of randomness: the caller refuses to serve
    got += static_cast<size_t>(n);
  }
  return hexText(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

Server::Server(ServeModel& model, std::string token) : model_(model), token_(std::move(token)) {}

Server::~Server() { stop(); }

std::string Server::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_; }

std::string Server::refusal(const httplib::Request& req) const {
  const std::string port = std::to_string(port_);
  const std::string hosts[] = {"127.0.0.1:" + port, "[::1]:" + port, "localhost:" + port};
  const std::string host = req.get_header_value("Host");
  bool knownHost = false;
  for (const std::string& h : hosts) knownHost = knownHost || host == h;
  if (!knownHost) return "the Host header names no address of this server";

  bool post = req.method == "POST";
  if (req.method != "GET" && req.method != "HEAD" && !post) return "only GET and POST are served";
  // A post carries the token in a header, which a page of another site
  // cannot add without the browser asking us first (and we never agree).
  std::string given = req.get_header_value("X-Kvmodel-Token");
  // Opening url() in a browser cannot set a header, so reads may carry the token in the query;
  // posts may not.
  if (given.empty() && !post) given = req.get_param_value("token");
  if (!sameToken(given, token_)) return "the access token is missing or wrong";

  if (req.has_header("Origin")) {
    const std::string origin = req.get_header_value("Origin");
    bool ours = false;
    for (const std::string& h : hosts) ours = ours || origin == "http://" + h;
    if (!ours) return "the request comes from a page of another origin";
  }
  if (post) {
    if (req.has_header("Sec-Fetch-Site") && req.get_header_value("Sec-Fetch-Site") != "same-origin")
      return "a cross-site post";
    if (!startsWith(req.get_header_value("Content-Type"), "application/json")) return "a post must carry JSON";
  }
  return {};
}

void Server::define(httplib::Server& s) {
  // Address reuse (a restart binds at once) but no port sharing: httplib's
  // default lets a second listener, of any program, take the same port.
  s.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  s.set_payload_max_length(kMaxBody);
  s.set_default_headers({
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Opener-Policy", "same-origin"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
       "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
  });
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    std::string why = refusal(req);
    if (why.empty()) return httplib::Server::HandlerResponse::Unhandled;
    refuse(res, 403, why);
    return httplib::Server::HandlerResponse::Handled;
  });

  s.Get("/", [this](const httplib::Request&, httplib::Response& res) {
    std::string html = kServePageHtml;
    // Each pass searches from the start, 9 being the length of {{TOKEN}}; it ends because a token
    // of hex digits cannot hold the marker.
    for (size_t at; (at = html.find("{{TOKEN}}")) != std::string::npos;) html.replace(at, 9, token_);
    res.set_content(html, "text/html; charset=utf-8");
  });
  s.Get("/app.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kServePageJs, "text/javascript; charset=utf-8");
  });
  s.Get("/app.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kServePageCss, "text/css; charset=utf-8");
  });

  auto get = [this, &s](const char* path, std::function<ServeAnswer(const httplib::Request&)> f) {
    s.Get(path, [this, f](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> hold(lock_);
      ServeAnswer a = f(req);
      answer(res, a.status, a.body);
    });
  };
  auto bad = [](const char* why) { return ServeAnswer{400, ServeJson{{"error", why}}}; };
  get("/api/info", [this](const httplib::Request&) { return model_.info(); });
  get("/api/children", [this, bad](const httplib::Request& req) {
    size_t offset, limit;
    if (!countParam(req, "offset", 0, offset) || !countParam(req, "limit", 200, limit))
      return bad("offset and limit are counts");
    return model_.children(req.get_param_value("key"), offset, limit);
  });
  get("/api/node", [this](const httplib::Request& req) {
    ServeAnswer a = model_.node(req.get_param_value("key"));
    // The page asks so for a node a change may have taken away.
    if (a.status == 404 && req.get_param_value("ifExists") == "1") return ServeAnswer{200, ServeJson{{"gone", true}}};
    return a;
  });
  get("/api/search", [this, bad](const httplib::Request& req) {
    size_t limit;
    if (!countParam(req, "limit", 100, limit)) return bad("limit is a count");
    return model_.search(req.get_param_value("q"), req.get_param_value("prefix") == "1", limit);
  });
  get("/api/history", [this](const httplib::Request&) { return model_.history(); });
  get("/api/sizes", [this](const httplib::Request& req) { return model_.sizes(req.get_param_value("key")); });
  get("/api/diff", [this](const httplib::Request&) { return model_.diff(); });

  s.Post(R"(/api/(rename|describe|add|remove|undo|redo|save))",
         [this](const httplib::Request& req, httplib::Response& res) {
           // An empty body counts as {}, so undo, redo and save need none. Parsing reports failure
           // by a discarded value, not an exception, and is done before the lock so that other
           // requests need not wait for it.
           ServeJson body = ServeJson::parse(req.body.empty() ? std::string("{}") : req.body, nullptr, false);
           if (body.is_discarded()) return refuse(res, 400, "the body is no JSON");
           std::lock_guard<std::mutex> hold(lock_);
           ServeAnswer a = model_.change(req.matches[1], body);
           answer(res, a.status, a.body);
         });
  // httplib calls this for error statuses, those set by the routes included; a body already there
  // is kept, and only a bare status, as for an unknown path, gets one.
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) refuse(res, res.status, res.status == 404 ? "no such page" : "refused");
  });
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    refuse(res, 500, "the request could not be answered");
  });
}

bool Server::bind(int port, std::string& why, std::string& warning) {
  v4_ = std::make_unique<httplib::Server>();
  define(*v4_);
  if (port == 0) {
    port_ = v4_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
      why = "no free port on 127.0.0.1";
      return false;
    }
  } else if (!v4_->bind_to_port("127.0.0.1", port)) {
    why = "cannot listen on 127.0.0.1 port " + std::to_string(port) + " (in use?)";
    return false;
  } else {
    port_ = port;
  }
  // The second socket must use the port the first one got, because url and refusal know just one
  // port_. Its failure is only a warning, as the first server works without it.
  v6_ = std::make_unique<httplib::Server>();
  define(*v6_);
  v6Bound_ = v6_->bind_to_port("::1", port_);
  if (!v6Bound_) warning = "cannot listen on ::1 port " + std::to_string(port_) + "; serving on 127.0.0.1 alone";
  return true;
}

void Server::run() {
  std::thread six;
  if (v6Bound_) six = std::thread([this] { v6_->listen_after_bind(); });
  if (v4_) v4_->listen_after_bind();
  if (six.joinable()) six.join();
}

void Server::stop() {
  // Ends both listen calls, which lets run return. The null tests cover a stop before bind, the
  // destructor's included.
  if (v4_) v4_->stop();
  if (v6_) v6_->stop();
}

}  // namespace kvmodel
