// The client library against a service that is stopped, silent, slow, or
// answers with an HTTP error, malformed JSON or a huge body: a failure
// result within the time-outs, buffers and files untouched.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "webservice.h"
#include "webservice/ref_service.h"

namespace varnok::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

struct Results {
  int32_t status, barcode, dept, photo;
  bool buffersUntouched, noFile;
  long slowestMs;
};

// The four calls of a lookup for S1001, timed one by one.
Results CallAll(const std::string& address, const fs::path& folder) {
  Results r{};
  char barcode[WS_BARCODE_BUFFER + 8], dept[WS_DEPT_BUFFER + 8];
  std::memset(barcode, 0, sizeof barcode);
  std::memset(dept, 0, sizeof dept);
  const std::string photo = (folder / "S1001.jpg").string();
  long slowest = 0;
  auto timed = [&](auto fn) {
    const auto t = Clock::now();
    const int32_t rc = fn();
    slowest = std::max(slowest, MsSince(t));
    return rc;
  };
  r.status = timed([&] { return xCustStatusFunc(address.c_str(), "S1001", 2001, 1); });
  r.barcode = timed([&] { return xGetOtherCustInfo(address.c_str(), "S1001", barcode, 1); });
  r.dept = timed([&] { return xGetDeptName(address.c_str(), "S1001", dept, 1); });
  r.photo = timed([&] { return xGetCustPhoto(address.c_str(), "S1001", photo.c_str(), 1); });
  r.buffersUntouched = std::string(barcode, sizeof barcode) == std::string(sizeof barcode, '\0') &&
                       std::string(dept, sizeof dept) == std::string(sizeof dept, '\0');
  r.noFile = fs::is_empty(folder);
  r.slowestMs = slowest;
  return r;
}

TEST(WebServiceFaults, EveryCallFailsCleanly) {
  // Only the slow service is about the time-out; the others answer at once,
  // but a loaded machine may take more than 300 ms to send the header of a
  // 16 MiB reply, and that is a time-out, not the failure looked for.
  struct Case {
    const char* fault;
    int delayMs, totalMs;
    int32_t status, barcode, dept, photo;
  } cases[] = {
      {"error", 0, 5000, WS_ERR_HTTP, WS_ERR_HTTP, WS_ERR_HTTP, WS_ERR_HTTP},
      {"wrong", 0, 5000, WS_ERR_ANSWER, WS_ERR_ANSWER, WS_ERR_ANSWER, WS_ERR_PHOTO_TYPE},
      {"huge", 0, 5000, WS_ERR_TOO_LARGE, WS_ERR_TOO_LARGE, WS_ERR_TOO_LARGE, WS_ERR_TOO_LARGE},
      {"slow", 1500, 300, WS_ERR_TIMEOUT, WS_ERR_TIMEOUT, WS_ERR_TIMEOUT, WS_ERR_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    RefService service;
    std::string why;
    ASSERT_TRUE(service.Start(c.fault, c.delayMs, &why)) << why;
    TempDir folder;
    const Results r = CallAll(service.Url() + "#connect_ms=300&total_ms=" + std::to_string(c.totalMs), folder.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.barcode, c.barcode);
    EXPECT_EQ(r.dept, c.dept);
    EXPECT_EQ(r.photo, c.photo);
    EXPECT_TRUE(r.buffersUntouched);
    EXPECT_TRUE(r.noFile);
    EXPECT_LT(r.slowestMs, c.totalMs + 1000);
  }
}

std::string Http200(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// Answers written byte for byte by a server on loopback: a number outside
// what the protocol allows, bytes hidden behind a NUL, a reply that is not
// HTTP/1.x. Each is a failure of its own kind, never a result.
TEST(WebServiceFaults, MalformedAnswersAreFailuresNotResults) {
  using namespace std::string_literals;
  enum Call { Status, Barcode, Deal };
  struct Case {
    const char* what;
    Call call;
    std::string reply;
    int32_t expected;
  } cases[] = {
      {"a code in range", Status, Http200(R"({"code": -4})"), -4},
      {"the highest code", Status, Http200(R"({"code": 999})"), 999},
      {"2^64-1 is no -1", Status, Http200(R"({"code": 18446744073709551615})"), WS_ERR_ANSWER},
      {"2^64-4 is no -4", Status, Http200(R"({"code": 18446744073709551612})"), WS_ERR_ANSWER},
      {"2^63", Status, Http200(R"({"code": 9223372036854775808})"), WS_ERR_ANSWER},
      {"below the range", Status, Http200(R"({"code": -1000})"), WS_ERR_ANSWER},
      {"barcode code 2^64-1", Barcode, Http200(R"({"code": 18446744073709551615})"), WS_ERR_ANSWER},
      {"deal state 2^64-1", Deal, Http200(R"({"code": 0, "state": 18446744073709551615})"), WS_ERR_ANSWER},
      {"bytes after a NUL", Status, Http200("{\"code\": 0}\0{\"code\": -1}"s), WS_ERR_ANSWER},
      {"a barcode after a NUL", Barcode, Http200("{\"code\": 0, \"barcode\": \"B1\"}\0junk"s), WS_ERR_ANSWER},
      {"HTTP/0.9", Status, R"({"code": 0})", WS_ERR_TRANSPORT},
      {"status not a number", Status, "HTTP/1.1 abc OK\r\nContent-Length: 11\r\n\r\n{\"code\": 0}", WS_ERR_TRANSPORT},
      {"status of four digits", Status, "HTTP/1.1 2000 OK\r\nContent-Length: 11\r\n\r\n{\"code\": 0}",
       WS_ERR_TRANSPORT},
      {"no HTTP version", Status, "200 OK\r\nContent-Length: 11\r\n\r\n{\"code\": 0}", WS_ERR_TRANSPORT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server(c.reply);
    ASSERT_GT(server.port(), 0);
    const std::string address = "http://127.0.0.1:" + std::to_string(server.port()) + "#connect_ms=500&total_ms=2000";
    char barcode[WS_BARCODE_BUFFER] = {};
    switch (c.call) {
      case Status:
        EXPECT_EQ(xCustStatusFunc(address.c_str(), "S1001", 2001, 1), c.expected);
        break;
      case Barcode:
        EXPECT_EQ(xGetOtherCustInfo(address.c_str(), "S1001", barcode, 1), c.expected);
        EXPECT_EQ(std::string(barcode, sizeof barcode), std::string(sizeof barcode, '\0'));
        break;
      case Deal:
        EXPECT_EQ(xGetDealState(address.c_str(), "S1001", 7, 1), c.expected);
        break;
    }
  }
}

// A service that reads the request and never answers: each call ends at its
// total time-out.
TEST(WebServiceFaults, SilentServiceEndsAtTheTimeOut) {
  RefService service;
  std::string why;
  ASSERT_TRUE(service.Start("silent", 0, &why)) << why;
  for (int totalMs : {100, 300}) {
    SCOPED_TRACE(totalMs);
    TempDir folder;
    const auto t = Clock::now();
    const Results r = CallAll(service.Url() + "#connect_ms=300&total_ms=" + std::to_string(totalMs), folder.path());
    const long all = MsSince(t);
    std::printf("silent service, %d ms per call: four calls in %ld ms, slowest %ld ms\n", totalMs, all,
                r.slowestMs);
    EXPECT_EQ(r.status, WS_ERR_TIMEOUT);
    EXPECT_EQ(r.barcode, WS_ERR_TIMEOUT);
    EXPECT_EQ(r.dept, WS_ERR_TIMEOUT);
    EXPECT_EQ(r.photo, WS_ERR_TIMEOUT);
    EXPECT_TRUE(r.buffersUntouched);
    EXPECT_TRUE(r.noFile);
    EXPECT_GE(all, 4 * totalMs - 20);
    EXPECT_LT(r.slowestMs, totalMs + 1000);  // no hang; the figures are printed above
  }
}

TEST(WebServiceFaults, StoppedServiceFailsAtOnce) {
  RefService service;
  std::string why;
  ASSERT_TRUE(service.Start("none", 0, &why)) << why;
  const std::string address = service.Url() + "#connect_ms=300&total_ms=300";
  service.Stop();
  TempDir folder;
  const Results r = CallAll(address, folder.path());
  EXPECT_EQ(r.status, WS_ERR_CONNECT);
  EXPECT_EQ(r.barcode, WS_ERR_CONNECT);
  EXPECT_EQ(r.dept, WS_ERR_CONNECT);
  EXPECT_EQ(r.photo, WS_ERR_CONNECT);
  EXPECT_TRUE(r.buffersUntouched);
  EXPECT_TRUE(r.noFile);
}

TEST(WebServiceFaults, SlowServiceWithinTheTimeOutAnswers) {
  RefService service;
  std::string why;
  ASSERT_TRUE(service.Start("slow", 100, &why)) << why;
  EXPECT_EQ(xCustStatusFunc((service.Url() + "#total_ms=2000").c_str(), "S1001", 2001, 1), 0);
}

}  // namespace
}  // namespace varnok::test
