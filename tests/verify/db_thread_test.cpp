// The database thread's bounded waits.
#include "verify/db_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "support/gate.h"
#include "support/poll_until.h"

namespace varnok::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(DbThreadTest, WaitsBoundedAndRunsEveryJobInOrder) {
  verify::CDbThread thread;
  auto order = std::make_shared<std::vector<int>>();
  EXPECT_TRUE(thread.Run([order] { order->push_back(1); }, milliseconds(1000)));
  EXPECT_TRUE(thread.Idle());

  // Not done in time: the caller goes on, the job still runs, and what
  // follows waits behind it.
  auto gate = std::make_shared<Gate>();
  const auto start = Clock::now();
  EXPECT_FALSE(thread.Run(
      [order, gate] {
        gate->WaitOpen();
        order->push_back(2);
      },
      milliseconds(50)));
  EXPECT_LT(Clock::now() - start, milliseconds(300));
  EXPECT_TRUE(thread.Late());
  EXPECT_FALSE(thread.Idle());
  thread.Post([order] { order->push_back(3); });
  gate->Open();
  EXPECT_TRUE(thread.Run([order] { order->push_back(4); }, milliseconds(2000)));
  EXPECT_FALSE(thread.Late());
  EXPECT_EQ(*order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(DbThreadTest, GoesAwayWithoutWaitingForAJobThatRunsOn) {
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto gate = std::make_shared<Gate>();
  auto thread = std::make_unique<verify::CDbThread>();
  thread->Post([started, finished, gate] {
    *started = true;
    gate->WaitOpen();
    *finished = true;
  });
  ASSERT_TRUE(test::PollUntil([&] { return started->load(); }, 5000, 5));
  const auto start = Clock::now();
  thread.reset();
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
  EXPECT_FALSE(*finished);
  // The job still runs to its end on its own.
  gate->Open();
  test::PollUntil([&] { return finished->load(); }, 5000, 20);
  EXPECT_TRUE(*finished);
}

}  // namespace
}  // namespace varnok::test
