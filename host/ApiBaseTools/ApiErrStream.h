// The global error stream. An operation that refuses writes a code, then the
// position (source file, function, line). The stream keeps the newest
// reports (capacity(), 256 unless set) where a caller can read and clear
// them; older ones are dropped, and reportCount() counts every report ever
// written. It writes nothing to standard error unless asked to
// (setEcho(true)): a library does not print behind its application's back.
// Not synchronised: one thread at a time, as the library.
#ifndef KV_HOST_APIBASETOOLS_APIERRSTREAM_H
#define KV_HOST_APIBASETOOLS_APIERRSTREAM_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

struct KVHOST_API ApiErrCode {
  std::string code;  // capitals and underscores, e.g. "APIFUNCKV_ACTION_IN_UNDO_OBSERVER"
  explicit ApiErrCode(std::string c) : code(std::move(c)) {}
};

struct KVHOST_API ApiErrPosition {
  std::string file;
  std::string function;  // "Class::operation"
  int line = 0;
  ApiErrPosition(std::string f, std::string fn, int l) : file(std::move(f)), function(std::move(fn)), line(l) {}
};

// A free-text detail of the report being written (what and where in the data).
struct KVHOST_API ApiErrDetail {
  std::string text;
  explicit ApiErrDetail(std::string t) : text(std::move(t)) {}
};

struct KVHOST_API ApiErrReport {
  std::string code;
  std::string file;
  std::string function;
  int line = 0;
  std::string detail;
};

class KVHOST_API ApiErrStream {
 public:
  // Starts a report.
  ApiErrStream& operator<<(const ApiErrCode& c);
  // Adds a detail to the report being written.
  ApiErrStream& operator<<(const ApiErrDetail& d);
  // Ends the report being written (a position without a code starts and ends one).
  ApiErrStream& operator<<(const ApiErrPosition& p);

  // The reports kept, oldest first.
  const std::deque<ApiErrReport>& reports() const { return reports_; }
  void clear() { reports_.clear(); open_ = false; }
  // Every report written since the process started (cleared ones included):
  // a caller notes it before an operation to tell whether that operation
  // reported.
  uint64_t reportCount() const { return count_; }
  // How many reports are kept at most (at least 1); the oldest go first.
  void setCapacity(size_t n);
  size_t capacity() const { return capacity_; }
  // While echoing, each report is also written to standard error as it ends.
  void setEcho(bool on) { echo_ = on; }
  bool echo() const { return echo_; }
  // The inverse of echo (silent: not written to standard error).
  void setSilent(bool s) { echo_ = !s; }
  bool silent() const { return !echo_; }

 private:
  // Starts a report, dropping the oldest beyond the capacity.
  ApiErrReport& start();

  std::deque<ApiErrReport> reports_;
  size_t capacity_ = 256;
  uint64_t count_ = 0;
  bool open_ = false;
  bool echo_ = false;
};

extern KVHOST_API ApiErrStream apiErr;

// Writes one report: code, optional detail, position.
KVHOST_API void apiReport(const char* code, const char* file, const char* function, int line, const std::string& detail = {});

#endif
