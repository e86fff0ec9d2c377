// The client library's six entry points against the reference service on
// loopback: results, buffers, encoding, photos and bad arguments.
#include "webservice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "support/gbk.h"
#include "support/temp_dir.h"
#include "webservice/ref_service.h"

namespace varnok::test {
namespace {

namespace fs = std::filesystem;

std::string Utf8(const char* gbk) {
  std::string out;
  EXPECT_TRUE(platform::FromCodePage(gbk, out));
  return out;
}

std::string Address() { return SharedService().Url() + "#connect_ms=500&total_ms=2000"; }

// A caller's buffer with guard bytes behind it that must stay as they are.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(std::size_t size) : size_(size), bytes_(size + kGuard, '\xAB') {
    std::memset(bytes_.data(), 0, size);
  }
  char* data() { return bytes_.data(); }
  std::string Text() const { return std::string(bytes_.data(), strnlen(bytes_.data(), size_)); }
  bool GuardIntact() const { return bytes_.substr(size_) == std::string(kGuard, '\xAB'); }
  bool AllZero() const { return bytes_.substr(0, size_) == std::string(size_, '\0'); }

 private:
  static constexpr std::size_t kGuard = 16;
  std::size_t size_;
  std::string bytes_;
};

TEST(WebServiceLibrary, StatusCodeOfEachCustomer) {
  struct Case {
    std::string outId;
    int card;
    int32_t code;
  } cases[] = {
      {"S1001", 2001, 0},
      {kBlack, CardOf(kBlack), -1},
      {kBlackFrozen, CardOf(kBlackFrozen), -2},
      {"S1002", 2002, -3},
      {kOutside, CardOf(kOutside), -4},
      {kOddStatus, CardOf(kOddStatus), -5},
      {"S1001", 2999, -6},  // not the customer's card
      {"S1004", 2004, -7},  // expired
      {"NOBODY", 2005, -8},
      {"", 2003, 0},     // no number: the card decides who it is
      {"", 2999, -8},
      {kOddOutId, CardOf(kOddOutId), 0},  // reaches the service percent-encoded
      {kChineseOutId, CardOf(kChineseOutId), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outId);
    EXPECT_EQ(xCustStatusFunc(Address().c_str(), Gbk(c.outId).c_str(), c.card, 7), c.code);
  }
}

TEST(WebServiceLibrary, BarcodeFitsTheBufferOnACharacterBoundary) {
  struct Case {
    std::string outId;
    int32_t result;
    std::string barcode;  // UTF-8
  } cases[] = {
      {"S1001", 0, "B1001"},
      {kOddOutId, 0, "B-ODD"},
      {kChineseOutId, 0, "条码1"},
      {kNoBarcode, 1, ""},
      {"NOBODY", 1, ""},
      {"", 1, ""},
      {kLongTexts, 0, std::string(21, '7')},
      {kWideBarcode, 0, "条码条码条码条码条码"},  // 20 bytes: the 11th character would need 22
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outId);
    GuardedBuffer buf(WS_BARCODE_BUFFER);
    EXPECT_EQ(xGetOtherCustInfo(Address().c_str(), Gbk(c.outId).c_str(), buf.data(), 1), c.result);
    EXPECT_EQ(Utf8(buf.data()), c.barcode);
    EXPECT_TRUE(buf.GuardIntact());
  }
}

TEST(WebServiceLibrary, DepartmentNameAndItsLength) {
  struct Case {
    std::string outId;
    int32_t result;
    std::string name;
  } cases[] = {
      {"S1001", 10, "计算机学院"},
      {kChineseOutId, 6, "后勤处"},
      {kNoBarcode, 0, ""},
      {"NOBODY", 0, ""},
      {kLongTexts, 199, std::string(199, 'D')},
      {kBadText, WS_ERR_TEXT, ""},  // the buffer is left as the caller filled it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outId);
    GuardedBuffer buf(WS_DEPT_BUFFER);
    EXPECT_EQ(xGetDeptName(Address().c_str(), Gbk(c.outId).c_str(), buf.data(), 1), c.result);
    EXPECT_EQ(Utf8(buf.data()), c.name);
    EXPECT_TRUE(buf.GuardIntact());
    if (c.result <= 0) {
      EXPECT_TRUE(buf.AllZero());
    }
  }
}

TEST(WebServiceLibrary, DepartmentByCodeAndDealState) {
  GuardedBuffer buf(WS_DEPT_BUFFER);
  EXPECT_EQ(xGetByDeptCode(Address().c_str(), "D02", buf.data(), 1), 8);
  EXPECT_EQ(Utf8(buf.data()), "数学学院");
  GuardedBuffer none(WS_DEPT_BUFFER);
  EXPECT_EQ(xGetByDeptCode(Address().c_str(), "NOPE", none.data(), 1), 0);
  EXPECT_TRUE(none.AllZero());
  EXPECT_EQ(xGetDealState(Address().c_str(), "S1001", 12345, 1), -1);
}

class WebServicePhotoTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // What the folder holds besides the files named.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    return names;
  }
  TempDir dir;
};

TEST_F(WebServicePhotoTest, PictureIsWrittenWhole) {
  struct Case {
    std::string outId;
    std::string magic;
  } cases[] = {{"S1001", "\xFF\xD8\xFF"}, {kPngPhoto, "\x89PNG"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outId);
    const std::string path = Path(c.outId.substr(0, 5) + ".jpg");
    EXPECT_EQ(xGetCustPhoto(Address().c_str(), Gbk(c.outId).c_str(), Gbk(path).c_str(), 1), 0);
    EXPECT_EQ(ReadFile(path).substr(0, c.magic.size()), c.magic);
  }
  EXPECT_EQ(Files().size(), 2u) << "no temporary file is left";
}

TEST_F(WebServicePhotoTest, ANameInTheCodePageBecomesAUtf8FileName) {
  const std::string path = Path("照片.jpg");
  EXPECT_EQ(xGetCustPhoto(Address().c_str(), "S1001", Gbk(path).c_str(), 1), 0);
  EXPECT_TRUE(fs::is_regular_file(fs::u8path(path)));
}

TEST_F(WebServicePhotoTest, RefusedPictureLeavesNoFile) {
  struct Case {
    std::string outId;
    std::string address;
    std::string path;
    int32_t result;
  } cases[] = {
      {kGifPhoto, Address(), Path("gif.jpg"), WS_ERR_PHOTO_TYPE},
      {kNoBarcode, Address(), Path("none.jpg"), 1},  // the service has no picture
      {"S1001", SharedService().Url() + "#photo_max_bytes=100", Path("big.jpg"), WS_ERR_TOO_LARGE},
      {"S1001", Address(), Path("no-such-folder/x.jpg"), WS_ERR_WRITE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(xGetCustPhoto(c.address.c_str(), Gbk(c.outId).c_str(), c.path.c_str(), 1), c.result);
  }
  EXPECT_TRUE(Files().empty());
}

TEST_F(WebServicePhotoTest, ReplacesAnOlderFile) {
  const std::string path = Path("S1001.jpg");
  WriteFile(path, "old");
  EXPECT_EQ(xGetCustPhoto(Address().c_str(), "S1001", path.c_str(), 1), 0);
  EXPECT_EQ(ReadFile(path).substr(0, 3), "\xFF\xD8\xFF");
  EXPECT_EQ(Files().size(), 1u);
}

TEST(WebServiceLibrary, UnusableArgumentsAreRefused) {
  const std::string ok = Address();
  const std::string notCodePage = ok + "\xFF";
  struct Case {
    const char* name;
    const char* url;
    const char* outId;
  } cases[] = {
      {"no address", nullptr, "S1001"},
      {"empty address", "", "S1001"},
      {"only options", "#total_ms=5", "S1001"},
      {"not http", "ftp://127.0.0.1/", "S1001"},
      {"a file", "file:///etc/passwd", "S1001"},
      {"not code page", notCodePage.c_str(), "S1001"},
      {"no number", ok.c_str(), nullptr},
      {"number not code page", ok.c_str(), "\xFF\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardedBuffer buf(WS_DEPT_BUFFER);
    EXPECT_EQ(xCustStatusFunc(c.url, c.outId, 2001, 1), WS_ERR_ARGUMENT);
    EXPECT_EQ(xGetOtherCustInfo(c.url, c.outId, buf.data(), 1), WS_ERR_ARGUMENT);
    EXPECT_EQ(xGetDeptName(c.url, c.outId, buf.data(), 1), WS_ERR_ARGUMENT);
    EXPECT_EQ(xGetCustPhoto(c.url, c.outId, "/tmp/never-written.jpg", 1), WS_ERR_ARGUMENT);
    EXPECT_TRUE(buf.AllZero());
  }
  EXPECT_EQ(xGetOtherCustInfo(ok.c_str(), "S1001", nullptr, 1), WS_ERR_ARGUMENT);
  EXPECT_EQ(xGetDeptName(ok.c_str(), "S1001", nullptr, 1), WS_ERR_ARGUMENT);
  EXPECT_EQ(xGetCustPhoto(ok.c_str(), "S1001", nullptr, 1), WS_ERR_ARGUMENT);
  EXPECT_FALSE(fs::exists("/tmp/never-written.jpg"));
}

}  // namespace
}  // namespace varnok::test
