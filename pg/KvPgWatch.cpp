/*
 * Follows the saves of one model over a single libpq connection. open finds the model by name and
 * keeps its id, wait turns the server's notifications into Change values and drops those bearing
 * another id, and nodesOf queries the rows a version stamped. nodesOf needs an open that
 * succeeded, as it uses the connection and id untested.
 */
#include <kestrelmodel/pg/KvPgWatch.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sstream>

#include <poll.h>

#include <libpq-fe.h>

#include <kestrelmodel/pg/KvPgConnection.h>
#include <kestrelmodel/pg/KvPgLocation.h>
#include <kestrelmodel/pg/KvPgSchema.h>

using namespace kvpg;

KvPgWatch::KvPgWatch() = default;
KvPgWatch::~KvPgWatch() = default;

bool KvPgWatch::open(const std::string& location, std::string& why) {
  KvPgLocation l;
  if (!KvPgLocation::parse(location, l, why)) return false;
  connection_ = PgConnection::connect(l.connection(), why);
  if (!connection_) return false;
  if (!kvPgEnsureSchema(*connection_, why)) return false;
  // Listening first: no save between reading the version and listening is
  // missed. The channel's name is constant text.
  if (!connection_->exec("LISTEN kestrelmodel_saves").ok()) {
    why = connection_->why();
    return false;
  }
  PgParams byName;
  byName.text(l.model());
  // A save committed between LISTEN and this query counts in openedAt_ and is notified too, so
  // wait can return a version equal to openedAt().
  PgResult r = connection_->exec("SELECT id, version FROM kestrelmodel_models WHERE name = $1", byName);
  if (!r.ok()) {
    why = connection_->why();
    return false;
  }
  if (r.rows() == 0) {
    why = "the server holds no model of that name";
    return false;
  }
  modelId_ = r.int8(0, 0);
  openedAt_ = r.int8(0, 1);
  return true;
}

int KvPgWatch::wait(int timeoutMs, Change& out, std::string& why) {
  if (!connection_) {
    why = "not listening";
    return -1;
  }
  using Clock = std::chrono::steady_clock;
  // Fixed once, so notifications for other models and interrupted polls don't lengthen the wait.
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  pg_conn* c = connection_->raw();
  for (;;) {
    // Input is drained before polling: a notification libpq has already buffered no longer makes
    // the socket readable, and poll would sleep over it.
    if (!PQconsumeInput(c)) {
      why = connection_->why();
      return -1;
    }
    while (PGnotify* n = PQnotifies(c)) {
      long long model = 0, version = 0;
      unsigned long long added = 0, changed = 0, removed = 0;
      // With modelId_ 7, the payload "7 12 1 0 2" gives version 12, one node added, none changed,
      // two removed.
      bool ours = std::sscanf(n->extra, "%lld %lld %llu %llu %llu", &model, &version, &added, &changed, &removed) == 5 &&
                  model == modelId_;
      if (ours) {
        out = Change{version, added, changed, removed, n->be_pid};
        PQfreemem(n);
        return 1;
      }
      PQfreemem(n);
    }
    int left = -1;
    if (timeoutMs >= 0) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      // A timeout of 0 ends here, after one look at the pending input and without polling.
      if (ms <= 0) return 0;
      left = static_cast<int>(ms);
    }
    pollfd p{PQsocket(c), POLLIN, 0};
    if (p.fd < 0) {
      why = "the connection is closed";
      return -1;
    }
    int got = ::poll(&p, 1, left);
    if (got < 0 && errno != EINTR) {
      why = "waiting failed";
      return -1;
    }
  }
}

bool KvPgWatch::nodesOf(int64_t version, std::vector<Node>& out, std::string& why) {
  out.clear();
  PgParams p;
  p.int8(modelId_).int8(version);
  PgResult r = connection_->exec(
      "SELECT key, node_type, display_name FROM kestrelmodel_nodes WHERE model = $1 AND version = $2", p);
  if (!r.ok()) {
    why = connection_->why();
    return false;
  }
  for (int i = 0; i < r.rows(); ++i) {
    Node n;
    if (!ApiKey::fromString(std::string(r.bytes(i, 0)), n.key)) continue;
    n.type = r.int4(i, 1);
    n.hasName = !r.isNull(i, 2);
    if (n.hasName) n.name = std::string(r.bytes(i, 2));
    out.push_back(std::move(n));
  }
  // Compares keys number by number, a prefix first: 1,2 then 1,2,5 then 1,10, where text order
  // would put 10 before 2.
  std::sort(out.begin(), out.end(), [](const Node& a, const Node& b) {
    for (uint32_t k = 0; k < a.key.length() && k < b.key.length(); ++k)
      if (a.key[k].value != b.key[k].value) return a.key[k].value < b.key[k].value;
    return a.key.length() < b.key.length();
  });
  return true;
}

// One readable event can bring several saves, and wait returns one a call, so repeat wait(0, ...)
// until it gives 0.
int KvPgWatch::socket() const { return connection_ ? connection_->socket() : -1; }
