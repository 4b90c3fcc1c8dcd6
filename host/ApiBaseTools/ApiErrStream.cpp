/*
 * Collects reports in a bounded deque, where open_ tells whether the newest is still being
 * written. A code starts a report, details join it, and a position closes it and echoes it if
 * asked.
 */
#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>

#include <cstdio>

ApiErrStream apiErr;

ApiErrReport& ApiErrStream::start() {
  while (reports_.size() >= capacity_) reports_.pop_front();
  reports_.emplace_back();
  ++count_;
  open_ = true;
  return reports_.back();
}

void ApiErrStream::setCapacity(size_t n) {
  // Zero becomes 1 because start() drops reports while the size is at least the capacity, which
  // with 0 would pop an empty deque. It also spares the newest report, which may still be open.
  capacity_ = n ? n : 1;
  while (reports_.size() > capacity_) reports_.pop_front();
}

ApiErrStream& ApiErrStream::operator<<(const ApiErrCode& c) {
  start().code = c.code;
  return *this;
}

ApiErrStream& ApiErrStream::operator<<(const ApiErrDetail& d) {
  ApiErrReport& r = open_ ? reports_.back() : start();
  if (!r.detail.empty()) r.detail += "; ";
  r.detail += d.text;
  return *this;
}

ApiErrStream& ApiErrStream::operator<<(const ApiErrPosition& p) {
  ApiErrReport& r = open_ ? reports_.back() : start();
  r.file = p.file;
  r.function = p.function;
  r.line = p.line;
  open_ = false;
  if (echo_)
    std::fprintf(stderr, "%s at %s (%s:%d)%s%s\n", r.code.c_str(), r.function.c_str(), r.file.c_str(), r.line,
                 r.detail.empty() ? "" : ": ", r.detail.c_str());
  return *this;
}

void apiReport(const char* code, const char* file, const char* function, int line, const std::string& detail) {
  apiErr << ApiErrCode(code);
  if (!detail.empty()) apiErr << ApiErrDetail(detail);
  apiErr << ApiErrPosition(file, function, line);
}
