// The running program on a private X server verifies cards through the
// client library (found by its default name beside the program) against
// the reference service, and types the service's barcode.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/desktop.h"
#include "webservice/ref_service.h"

namespace varnok::e2e {
namespace {

constexpr int kTypedWithinMs = 20000;
constexpr int kSeveralPollsMs = 4000;

TEST(WebE2eTest, TypesTheServicesBarcodeAndRefusesWhatTheServiceRefuses) {
  Desktop desk;
  ASSERT_TRUE(desk.Start()) << desk.error();
  test::RefService service;
  std::string why;
  ASSERT_TRUE(service.Start("none", 0, &why)) << why;
  desk.WriteIni({{"AUTOINPUT",
                  {{"AutoStartInput", "1"},
                   {"TimeSpan", "500"},
                   {"IDType", "3"},  // the barcode: the service's (B1001) differs from the card's (L1001)
                   {"IDXComm", "0"},
                   {"SHOW", "true"},
                   {"DisplayPhoto", "1"},
                   {"DBConfirm", "1"},
                   {"InputOnDBFail", "1"},
                   {"WebServiceUrl", service.Url()},
                   {"AppID", "7"}}},
                 {"SysMode", {{"KeyHookLibrary", "-"}}}});
  ASSERT_TRUE(desk.StartTarget()) << "the text window did not come up";
  ASSERT_TRUE(desk.StartVarnok()) << "no floating window; see " << desk.LogPath("varnok");
  ASSERT_TRUE(desk.FocusTarget());

  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  EXPECT_TRUE(test::PollUntil([&] { return desk.Typed() == "B1001"; }, kTypedWithinMs))
      << "typed: \"" << desk.Typed() << "\"; see " << desk.LogPath("varnok");
  // The photo came from the service into the cache.
  EXPECT_TRUE(test::PollUntil([&] { return std::filesystem::exists(desk.WorkDir() + "/Photos/S1001.jpg"); }, 5000));

  // Lost, and unknown to the service: never typed.
  for (const char* card : {"1002-db-lost.card", "1005-unknown.card"}) {
    SCOPED_TRACE(card);
    ASSERT_TRUE(desk.RemoveCard());
    ASSERT_TRUE(desk.CardSeenGone());
    ASSERT_TRUE(desk.PutCard(card));
    test::HoldsFor([&] { return desk.Typed() == "B1001"; }, kSeveralPollsMs);
    EXPECT_EQ(desk.Typed(), "B1001");
  }

  // The service stops: the next customer is not typed, and the window goes on.
  service.Stop();
  ASSERT_TRUE(desk.RemoveCard());
  ASSERT_TRUE(desk.CardSeenGone());
  ASSERT_TRUE(desk.PutCard("1003-card-lost.card"));
  test::HoldsFor([&] { return desk.Typed() == "B1001"; }, kSeveralPollsMs);
  EXPECT_EQ(desk.Typed(), "B1001");
  EXPECT_TRUE(desk.Varnok().Running());
  const std::string log = test::ReadFile(desk.WorkDir() + "/Log/RidoZERA.log");
  EXPECT_NE(log.find("web service status for \"S1003\" failed: the service cannot be reached"), std::string::npos)
      << log;
}

}  // namespace
}  // namespace varnok::e2e
