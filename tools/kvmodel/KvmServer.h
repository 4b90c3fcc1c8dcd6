// The HTTP side of `kvmodel serve`: listens on the loopback addresses only
// (127.0.0.1 and ::1, one port), answers the page and its JSON API, and
// refuses, with 403, every request that lacks the session's token, names a
// host other than the loopback ones (a page elsewhere reaching us through
// a name it controls), comes from a page of another origin, or posts
// without the marks a cross-site form cannot give (the token in a header,
// a JSON body, a same-origin fetch). No request names a file: the server
// reads and writes only the model it was given.
//
// Requests are served on httplib's threads and handled one at a time
// under one lock, as the library is single-threaded.
#ifndef KV_TOOLS_KVMODEL_KVMSERVER_H
#define KV_TOOLS_KVMODEL_KVMSERVER_H

#include <memory>
#include <mutex>
#include <string>

#include "KvmServeModel.h"

namespace httplib {
class Request;
class Server;
}  // namespace httplib

namespace kvmodel {

class Server {
 public:
  // `model` is not owned and must outlive the server.
  Server(ServeModel& model, std::string token);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1 on `port` (0: a free one) and ::1 on the same port.
  // False, with `why`, when 127.0.0.1 cannot be bound; `warning` says so
  // when ::1 could not be (a machine without IPv6) and the server goes on
  // with 127.0.0.1 alone.
  bool bind(int port, std::string& why, std::string& warning);
  int port() const { return port_; }
  // The address a user opens.
  std::string url() const;

  // Serves until stop(), from another thread or a signal's waiter.
  void run();
  void stop();

  // A new random token: 32 hexadecimal digits from the system's source.
  static std::string newToken();

 private:
  void define(httplib::Server& server);
  // Empty when the request may go on; else why it is refused.
  std::string refusal(const httplib::Request& req) const;

  ServeModel& model_;
  std::string token_;
  int port_ = 0;
  std::unique_ptr<httplib::Server> v4_, v6_;
  bool v6Bound_ = false;
  std::mutex lock_;
};

// Whether `given` equals `token`, in time that does not depend on where
// they first differ.
bool sameToken(const std::string& given, const std::string& token);

}  // namespace kvmodel

#endif
