// webservice_bench [--lookups N]
//
// Times the calls of one web-service lookup (status, barcode, photo,
// department) through the client library against the reference service on
// loopback over the seeded demo database, N times (default 1,000): with the
// photo fetched and written each time, and with it already cached (three
// calls). Target: a median under 5 ms.
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "webservice.h"
#include "webservice/ref_service.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kTargetMedianMs = 5.0;

double Percentile(std::vector<double> v, int p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * static_cast<std::size_t>(p) / 100)];
}

void Print(const char* label, const std::vector<double>& ms) {
  std::printf("%-44s median %6.2f ms   p90 %6.2f ms   p99 %6.2f ms   (target: median < %.0f ms)  %s\n", label,
              Percentile(ms, 50), Percentile(ms, 90), Percentile(ms, 99), kTargetMedianMs,
              Percentile(ms, 50) < kTargetMedianMs ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int lookups = 1000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--lookups") == 0) lookups = std::max(1, std::atoi(argv[++i]));
  }
  varnok::test::RefService service;
  std::string why;
  if (!service.Start("none", 0, &why)) {
    std::fprintf(stderr, "webservice_bench: %s\n", why.c_str());
    return 1;
  }
  const std::string url = service.Url() + "#connect_ms=300&total_ms=300";
  varnok::test::TempDir photos;
  const std::string photo = (photos / "S1001.jpg").string();

  std::vector<double> withPhoto, cached;
  int failures = 0;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<double>& out = pass == 0 ? withPhoto : cached;
    for (int i = 0; i < lookups; ++i) {
      char barcode[WS_BARCODE_BUFFER] = {}, dept[WS_DEPT_BUFFER] = {};
      if (pass == 0) std::filesystem::remove(photo);
      const auto t = Clock::now();
      if (xCustStatusFunc(url.c_str(), "S1001", 2001, 1) != 0) ++failures;
      if (xGetOtherCustInfo(url.c_str(), "S1001", barcode, 1) != 0) ++failures;
      if (pass == 0 && xGetCustPhoto(url.c_str(), "S1001", photo.c_str(), 1) != 0) ++failures;
      if (xGetDeptName(url.c_str(), "S1001", dept, 1) < 1) ++failures;
      out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    }
  }
  std::printf("web-service lookup through libWebService.so against varnok-websvc on loopback, %d lookups each\n",
              lookups);
  Print("four calls, the photo fetched and written", withPhoto);
  Print("three calls, the photo already cached", cached);
  if (failures) std::printf("%d calls failed\n", failures);
  return failures ? 1 : 0;
}
