// A subscription to the saves of one model kept in PostgreSQL: it listens on
// the store's channel (LISTEN/NOTIFY) and hands out each save of the model,
// by any client, once it was committed.
//
// One thread at a time. The subscription holds a connection of its own.
#ifndef KV_PG_KVPGWATCH_H
#define KV_PG_KVPGWATCH_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <kestrelmodel/host/ApiBaseKv/ApiKey.h>
#include <kestrelmodel/pg/KvPgExport.h>

namespace kvpg {
class PgConnection;
}

class KVPG_API KvPgWatch {
 public:
  // One save of the model.
  struct Change {
    int64_t version = 0;  // the model's version it made
    uint64_t added = 0, changed = 0, removed = 0;
    int senderPid = 0;  // the server process of the saving client's connection
  };
  // A node as that save (or a later one) left it.
  struct Node {
    ApiKey key;
    int type = 0;
    bool hasName = false;
    std::string name;  // UTF-8
  };

  KvPgWatch();
  ~KvPgWatch();
  KvPgWatch(const KvPgWatch&) = delete;
  KvPgWatch& operator=(const KvPgWatch&) = delete;

  // Starts listening to the model of `location`, which must exist. False,
  // with `why`, when the location is bad, the server out of reach or the
  // model missing.
  bool open(const std::string& location, std::string& why);
  // The model's version when open succeeded.
  int64_t openedAt() const { return openedAt_; }

  // Waits up to `timeoutMs` milliseconds (-1: without end) for the next save
  // of the model: 1 with `out` set, 0 when the time ran out, -1 with `why`
  // when the connection failed.
  int wait(int timeoutMs, Change& out, std::string& why);
  // The nodes whose latest save made `version`, in key order (nodes saved
  // again since belong to the later version).
  bool nodesOf(int64_t version, std::vector<Node>& out, std::string& why);
  // The socket to wait on in an event loop (readable: call wait(0, ...)).
  int socket() const;

 private:
  std::unique_ptr<kvpg::PgConnection> connection_;
  int64_t modelId_ = 0;
  int64_t openedAt_ = 0;
};

#endif
