#pragma once
// The reference web service (varnok-websvc) as a child process of a test,
// over an SQLite identity database seeded with the demo customers and the
// extra rows the web-service tests need.
#include <sys/types.h>

#include <string>

namespace varnok::test {

// Extra customers beside the demo ones (current schema), by OutId.
inline constexpr const char* kBlack = "W3";           // status 3: code -1
inline constexpr const char* kBlackFrozen = "W4";     // status 4: code -2
inline constexpr const char* kOutside = "W5";         // status 5: code -4
inline constexpr const char* kOddStatus = "W9";       // status 9: code -5
inline constexpr const char* kNoBarcode = "W6";       // normal, no barcode, no department
inline constexpr const char* kLongTexts = "W7";       // a 1000-character barcode and department name
inline constexpr const char* kWideBarcode = "W8";     // a barcode of twelve double-byte characters
inline constexpr const char* kBadText = "W10";        // a department the code page cannot hold
inline constexpr const char* kPngPhoto = "W11";       // a PNG photo
inline constexpr const char* kGifPhoto = "W12";       // a photo that is neither JPEG nor PNG
inline constexpr const char* kOddOutId = "S&1 #%?=/"; // a number with URL characters
inline constexpr const char* kChineseOutId = "学号1";
// Card numbers: 3000 + the number in the OutId for W-customers, 3100 and
// 3101 for the last two.
int CardOf(const std::string& outId);

// The seeded database file, made once per test program.
const std::string& SeededDatabase();

class RefService {
 public:
  RefService() = default;
  ~RefService() { Stop(); }
  RefService(const RefService&) = delete;
  RefService& operator=(const RefService&) = delete;

  // Starts the service on a free loopback port; false with the reason.
  bool Start(const std::string& fault = "none", int delayMs = 0, std::string* why = nullptr);
  void Stop();
  int port() const { return port_; }
  // http://127.0.0.1:PORT
  std::string Url() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// The process's fault-free service, started on first use.
RefService& SharedService();

}  // namespace varnok::test
