/*
 * Checks how the error stream assembles, keeps and prints reports. Codes and details streamed in
 * gather until a position arrives, which completes the report; the tests then look at the kept
 * reports, the running count or the captured standard error.
 */
#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>

#include <gtest/gtest.h>

namespace {

// A stream of its own per test; the global apiErr is the same class.
class ApiErrStreamTest : public ::testing::Test {
 protected:
  ApiErrStream err;
  // Ends with a position, so each call yields one whole report.
  void write(const std::string& code) { err << ApiErrCode(code) << ApiErrPosition("f.cpp", "A::b", 1); }
};

TEST_F(ApiErrStreamTest, KeepsTheNewestReportsUpToItsCapacity) {
  EXPECT_EQ(err.capacity(), 256u);
  err.setCapacity(3);
  for (int i = 0; i < 5; ++i) write("CODE_" + std::to_string(i));
  // Five writes into room for three: CODE_0 and CODE_1 are gone, yet the count below still says 5.
  ASSERT_EQ(err.reports().size(), 3u);
  EXPECT_EQ(err.reports().front().code, "CODE_2");
  EXPECT_EQ(err.reports().back().code, "CODE_4");
  EXPECT_EQ(err.reportCount(), 5u);

  err.setCapacity(1);  // shrinking drops the oldest at once
  ASSERT_EQ(err.reports().size(), 1u);
  EXPECT_EQ(err.reports().back().code, "CODE_4");
  err.setCapacity(0);  // at least one is kept
  EXPECT_EQ(err.capacity(), 1u);

  err.clear();
  EXPECT_TRUE(err.reports().empty());
  write("CODE_5");
  // Five from before the clear plus this one.
  EXPECT_EQ(err.reportCount(), 6u) << "the count goes on through clear";
}

TEST_F(ApiErrStreamTest, ReportsAreAssembledFromTheirParts) {
  err << ApiErrCode("BAD_INPUT") << ApiErrDetail("at byte 4") << ApiErrDetail("block 2")
      << ApiErrPosition("r.cpp", "R::read", 12);
  err << ApiErrPosition("s.cpp", "S::go", 3);  // a position alone is a report of its own
  ASSERT_EQ(err.reports().size(), 2u);
  const ApiErrReport& r = err.reports()[0];
  EXPECT_EQ(r.code, "BAD_INPUT");
  // Details join in streaming order with a semicolon between them.
  EXPECT_EQ(r.detail, "at byte 4; block 2");
  EXPECT_EQ(r.function, "R::read");
  EXPECT_EQ(r.line, 12);
  EXPECT_EQ(err.reports()[1].code, "");
  EXPECT_EQ(err.reports()[1].function, "S::go");
}

TEST_F(ApiErrStreamTest, PrintsOnlyWhenAsked) {
  // Code, function, file and line are expected in that order, ended by a newline; the quiet row
  // must capture nothing.
  struct Row {
    bool echo;
    const char* expected;
  } rows[] = {{false, ""}, {true, "LOUD at A::b (f.cpp:1)\n"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.echo ? "echo" : "quiet");
    err.setEcho(r.echo);
    EXPECT_EQ(err.silent(), !r.echo);
    ::testing::internal::CaptureStderr();
    write("LOUD");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), r.expected);
  }
  EXPECT_FALSE(ApiErrStream().echo()) << "quiet unless asked";
}

}  // namespace
