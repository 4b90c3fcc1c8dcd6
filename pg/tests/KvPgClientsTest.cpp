// Clients at once: processes of their own changing one model together, a
// client killed in the middle of a save, and the server stopped during one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "PgFixture.h"

namespace {

void say(int fd, const std::string& line) {
  std::string l = line + "\n";
  if (::write(fd, l.data(), l.size()) != static_cast<ssize_t>(l.size())) _exit(3);
}

void await(int fd) {
  char c;
  if (::read(fd, &c, 1) != 1) _exit(4);
}

// A client process: reads the model, makes its change (renaming `key` to
// `name`), says "ready" and waits for the word; then saves and says how it
// went; waits again until every client saved, reads the model afresh and
// says what it sees. Ends with _exit: nothing of the parent's is torn down.
[[noreturn]] void client(const std::string& location, const std::string& key, const std::string& name, int go,
                         int out) {
  DbDatabase* db = PgFixture_readModel(location);
  if (!db) {
    say(out, "error read " + (apiErr.reports().empty() ? "" : apiErr.reports().back().detail));
    _exit(1);
  }
  KvObj* o = pgObjAt(*db, key);
  if (!o) _exit(2);
  o->setDisplayName(RWClassicWString(RWClassicCString(name), RWClassicWString::multiByte));
  say(out, "ready");
  await(go);
  apiErr.clear();
  DbWrite w(*db, db->documentRef(), *db);
  if (w.execute()) {
    say(out, "saved");
  } else {
    std::string keys;
    for (const ApiKey& k : KvPgStore::lastConflict()) keys += (keys.empty() ? "" : ",") + k.toString();
    std::string code = apiErr.reports().empty() ? "" : apiErr.reports().back().code;
    bool kept = pgObjAt(*db, key) == o && o->displayName().toUtf8().str() == name;
    say(out, code + " " + keys + (kept ? " kept" : " lost"));
  }
  await(go);
  DbDatabaseMgr::the().closeDatabase(db);
  DbDatabase* again = PgFixture_readModel(location);
  say(out, again ? "sees " + pgTopNames(*again) : "error reread");
  _exit(0);
}

struct Child {
  pid_t pid;
  int go;      // written by the parent
  FILE* from;  // the child's lines
};

std::string lineFrom(const Child& c) {
  char buf[4096];
  if (!std::fgets(buf, sizeof buf, c.from)) return "(no line)";
  std::string s = buf;
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

class KvPgClientsTest : public PgFixture {
 protected:
  // Starts a client per (key, name); answers once all are ready.
  std::vector<Child> startClients(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<Child> children;
    for (const auto& [key, name] : changes) {
      int go[2], from[2];
      EXPECT_EQ(pipe(go), 0);
      EXPECT_EQ(pipe(from), 0);
      std::fflush(nullptr);
      pid_t pid = fork();
      if (pid == 0) {
        ::close(go[1]);
        ::close(from[0]);
        client(here(), key, name, go[0], from[1]);
      }
      ::close(go[0]);
      ::close(from[1]);
      children.push_back(Child{pid, go[1], fdopen(from[0], "r")});
    }
    for (const Child& c : children) EXPECT_EQ(lineFrom(c), "ready");
    return children;
  }
  static void signal(const std::vector<Child>& children) {
    for (const Child& c : children) EXPECT_EQ(::write(c.go, "g", 1), 1);
  }
  static void finish(std::vector<Child>& children) {
    for (Child& c : children) {
      ::close(c.go);
      std::fclose(c.from);
      int status = 0;
      EXPECT_EQ(waitpid(c.pid, &status, 0), c.pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "client " << c.pid << " status " << status;
    }
  }
};

class KvPgManyClients : public KvPgClientsTest, public ::testing::WithParamInterface<int> {};

TEST_P(KvPgManyClients, ChangesOfDifferentNodesAreAllKept) {
  const int n = GetParam();
  std::vector<std::string> names;
  for (int i = 1; i <= n; ++i) names.push_back("node " + std::to_string(i));
  makeModel(here(), names);
  std::vector<std::pair<std::string, std::string>> changes;
  std::string all;
  for (int i = 1; i <= n; ++i) {
    changes.emplace_back(std::to_string(i), "client " + std::to_string(i));
    all += (i > 1 ? " " : "") + std::to_string(i) + "=client " + std::to_string(i);
  }
  std::vector<Child> children = startClients(changes);
  signal(children);  // all save at once
  for (const Child& c : children) EXPECT_EQ(lineFrom(c), "saved");
  signal(children);
  for (const Child& c : children) EXPECT_EQ(lineFrom(c), "sees " + all);  // each sees the others' changes
  finish(children);
  EXPECT_EQ(modelVersion(model()), 1 + n);
}

TEST_P(KvPgManyClients, OfChangesToOneNodeExactlyOneWinsAndTheOthersAreToldAndKeepTheirs) {
  const int n = GetParam();
  makeModel(here(), {"a", "b"});
  std::vector<std::pair<std::string, std::string>> changes;
  for (int i = 1; i <= n; ++i) changes.emplace_back("1", "client " + std::to_string(i));
  std::vector<Child> children = startClients(changes);
  signal(children);
  int winner = 0, refused = 0;
  for (int i = 0; i < n; ++i) {
    std::string r = lineFrom(children[i]);
    if (r == "saved") {
      EXPECT_EQ(winner, 0) << "two clients won";
      winner = i + 1;
    } else {
      EXPECT_EQ(r, "DB_STORE_CONFLICT 1 kept");
      ++refused;
    }
  }
  ASSERT_NE(winner, 0);
  EXPECT_EQ(refused, n - 1);
  signal(children);
  const std::string after = "1=client " + std::to_string(winner) + " 2=b";
  for (const Child& c : children) EXPECT_EQ(lineFrom(c), "sees " + after);
  finish(children);
  EXPECT_EQ(modelVersion(model()), 2);
}

INSTANTIATE_TEST_SUITE_P(Clients, KvPgManyClients, ::testing::Values(2, 8),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "Clients"; });

// Waits until a server process waits for the lock `holder` holds (a save
// held up by the test's own lock; other tests share the cluster); answers
// its process id, 0 when none came to wait.
int waitingBackend(kvpg::PgConnection& holder) {
  std::string why;
  std::unique_ptr<kvpg::PgConnection> look = kvpg::PgConnection::connect(holder.conninfo(), why);
  if (!look) return 0;
  kvpg::PgParams p;
  p.int4(holder.backendPid());
  for (int tries = 0; tries < 6000; ++tries) {
    kvpg::PgResult r = look->exec("SELECT pid FROM pg_stat_activity WHERE $1 = ANY (pg_blocking_pids(pid)) LIMIT 1", p);
    if (r.ok() && r.rows() == 1) return r.int4(0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// Holds the row of `key` in `model` locked from `c` until a ROLLBACK.
void lockRow(kvpg::PgConnection& c, const std::string& model, const std::string& key) {
  ASSERT_TRUE(c.exec("BEGIN").ok()) << c.why();
  kvpg::PgParams p;
  p.text(model).text(key);
  kvpg::PgResult r = c.exec("SELECT 1 FROM kestrelmodel_nodes WHERE key = $2 AND model ="
                            " (SELECT id FROM kestrelmodel_models WHERE name = $1) FOR UPDATE",
                            p);
  ASSERT_TRUE(r.ok()) << c.why();
  ASSERT_EQ(r.rows(), 1);
}

TEST_F(KvPgClientsTest, AClientKilledInTheMiddleOfASaveLeavesTheModelAsItWas) {
  std::vector<std::string> names;
  for (int i = 1; i <= 10; ++i) names.push_back("n" + std::to_string(i));
  makeModel(here(), names);
  const std::vector<std::string> rowsBefore = rowVersions(model());

  std::string why;
  std::unique_ptr<kvpg::PgConnection> holder = kvpg::PgConnection::connect("", why);
  ASSERT_TRUE(holder) << why;
  lockRow(*holder, model(), "7");

  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    DbDatabase* db = PgFixture_readModel(here());
    if (!db) _exit(1);
    for (DbNode* n : db->children())
      static_cast<KvObj*>(n)->setDisplayName(L"changed");
    DbWrite w(*db, db->documentRef(), *db);
    w.execute();  // held up at node 7, and killed there
    _exit(0);
  }
  int backend = waitingBackend(*holder);
  ASSERT_NE(backend, 0) << "the save never came to wait";
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(holder->exec("ROLLBACK").ok());
  // The killed client's server process ends once it finds its client gone.
  kvpg::PgParams p;
  p.int4(backend);
  for (int tries = 0; tries < 6000; ++tries) {
    kvpg::PgResult r = sql().exec("SELECT 1 FROM pg_stat_activity WHERE pid = $1", p);
    if (r.ok() && r.rows() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  EXPECT_EQ(rowVersions(model()), rowsBefore);
  EXPECT_EQ(modelVersion(model()), 1);
  DbDatabase* db = readModel(here());
  ASSERT_NE(db, nullptr) << lastReportText();
  EXPECT_EQ(pgTopNames(*db), "1=n1 2=n2 3=n3 4=n4 5=n5 6=n6 7=n7 8=n8 9=n9 10=n10");
  // The model is not left locked: the next save goes through.
  pgObjAt(*db, "7")->setDisplayName(L"seven");
  EXPECT_TRUE(save(*db)) << lastReportText();
}

// A cluster of the test's own, which it stops and starts again.
class OwnCluster {
 public:
  OwnCluster() {
    char dir[] = "/tmp/kvpg-own-XXXXXX";
    if (!mkdtemp(dir)) return;
    home_ = dir;
    env_ = home_ + "/cluster.env";
    started_ = run("start");
    std::ifstream in(env_);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("KV_PG_DIR=", 0) == 0) dir_ = line.substr(10);
  }
  ~OwnCluster() {
    run("stop");
    rmdir(home_.c_str());
  }
  bool started() const { return started_ && !dir_.empty(); }
  bool halt() { return run("halt"); }
  bool resume() { return run("resume"); }
  std::string connection() const {
    return "host=" + dir_ + " port=5432 user=kvtest dbname=postgres passfile=" + dir_ + "/pgpass";
  }

 private:
  bool run(const char* what) {
    std::string command = std::string("bash '") + KV_PG_CLUSTER_SCRIPT + "' " + what + " '" + env_ + "'";
    return std::system(command.c_str()) == 0;
  }
  std::string home_, env_, dir_;
  bool started_ = false;
};

TEST_F(KvPgClientsTest, TheServerStoppedDuringASaveGivesACleanErrorAndTheRetrySucceedsAfterItsRestart) {
  OwnCluster cluster;
  ASSERT_TRUE(cluster.started());
  const std::string loc = "pg:" + cluster.connection() + "#restart";
  makeModel(loc, {"a", "b", "c"});
  DbDatabase* db = readModel(loc);
  ASSERT_NE(db, nullptr) << lastReportText();
  pgObjAt(*db, "2")->setDisplayName(L"B");
  pgObjAt(*db, "3")->setDisplayName(L"C");

  std::string why;
  std::unique_ptr<kvpg::PgConnection> holder = kvpg::PgConnection::connect(cluster.connection(), why);
  ASSERT_TRUE(holder) << why;
  // The lock is held by a prepared transaction, which outlives the server's
  // stop: nothing but the stop ends the save it holds up.
  lockRow(*holder, "restart", "3");
  ASSERT_TRUE(holder->exec("PREPARE TRANSACTION 'kvtest-hold'").ok()) << holder->why();
  bool saved = true;
  std::thread saver([&] { saved = save(*db); });
  bool waits = false;
  for (int tries = 0; tries < 6000 && !waits; ++tries) {
    kvpg::PgResult r = holder->exec("SELECT 1 FROM pg_stat_activity WHERE wait_event_type = 'Lock'");
    waits = r.ok() && r.rows() > 0;
    if (!waits) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(waits) << "the save never came to wait";
  EXPECT_TRUE(cluster.halt());
  saver.join();
  EXPECT_FALSE(saved);
  EXPECT_EQ(lastReportCode(), "DB_STORE_UNREACHABLE") << lastReportText();
  EXPECT_EQ(pgTopNames(*db), "1=a 2=B 3=C");  // nothing lost in memory

  // While the server is down a save fails the same way; after the restart it succeeds.
  apiErr.clear();
  EXPECT_FALSE(save(*db));
  EXPECT_EQ(lastReportCode(), "DB_STORE_UNREACHABLE") << lastReportText();
  ASSERT_TRUE(cluster.resume());
  holder = kvpg::PgConnection::connect(cluster.connection(), why);
  ASSERT_TRUE(holder) << why;
  ASSERT_TRUE(holder->exec("ROLLBACK PREPARED 'kvtest-hold'").ok()) << holder->why();
  EXPECT_TRUE(save(*db)) << lastReportText();
  mgr().closeDatabase(db);
  DbDatabase* back = readModel(loc);
  ASSERT_NE(back, nullptr) << lastReportText();
  EXPECT_EQ(pgTopNames(*back), "1=a 2=B 3=C");
  mgr().closeDatabase(back);
}

}  // namespace
