// Ctrl-C during a file operation: held back while it lasts, then delivered
// once to the action in force afterwards; never lost.
#include "raster/parallel/interrupts_deferred.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace tavro {
namespace {

volatile std::sig_atomic_t received = 0;

extern "C" void CountInterrupt(int) { received = received + 1; }

// The counting handler as the program's Ctrl-C action for the life of the
// object; the action before it comes back afterwards.
class CountingHandler {
public:
  CountingHandler() {
    struct sigaction count {};
    count.sa_handler = CountInterrupt;
    sigemptyset(&count.sa_mask);
    sigaction(SIGINT, &count, &previous_);
    received = 0;
  }
  ~CountingHandler() { sigaction(SIGINT, &previous_, nullptr); }
  CountingHandler(const CountingHandler &) = delete;
  CountingHandler &operator=(const CountingHandler &) = delete;

  static bool InForce() {
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    return now.sa_handler == CountInterrupt;
  }

private:
  struct sigaction previous_ {};
};

// raise() runs the action in force on the calling thread before it returns,
// so every count below is exact without waiting.
TEST(InterruptsDeferred, ACtrlCDuringTheOperationReachesTheHandlerOnceAfterIt) {
  const CountingHandler handler;
  {
    const InterruptsDeferred deferred;
    std::raise(SIGINT);
    std::raise(SIGINT);
    EXPECT_EQ(received, 0);
    EXPECT_FALSE(CountingHandler::InForce());
  }
  EXPECT_EQ(received, 1);
  EXPECT_TRUE(CountingHandler::InForce());
  std::raise(SIGINT); // the program's action as before
  EXPECT_EQ(received, 2);
}

TEST(InterruptsDeferred, WithoutACtrlCNothingIsDelivered) {
  const CountingHandler handler;
  { const InterruptsDeferred deferred; }
  EXPECT_EQ(received, 0);
  EXPECT_TRUE(CountingHandler::InForce());
}

// A grid written inside a table flush, or operations of two threads that
// overlap: the Ctrl-C waits for the end of the last one.
TEST(InterruptsDeferred, NestedOrOverlappingOperationsDeliverAfterTheLastEnds) {
  const CountingHandler handler;
  {
    const InterruptsDeferred outer;
    {
      const InterruptsDeferred inner;
      std::raise(SIGINT);
    }
    EXPECT_EQ(received, 0);
    std::thread other([] {
      const InterruptsDeferred deferred;
      std::raise(SIGINT);
    });
    other.join();
    EXPECT_EQ(received, 0);
    EXPECT_FALSE(CountingHandler::InForce());
  }
  EXPECT_EQ(received, 1);
  EXPECT_TRUE(CountingHandler::InForce());
}

// An operation that fails (throws) still delivers the Ctrl-C on its way out.
TEST(InterruptsDeferred, AFailedOperationStillDelivers) {
  const CountingHandler handler;
  EXPECT_THROW(
      {
        const InterruptsDeferred deferred;
        std::raise(SIGINT);
        throw 18;
      },
      int);
  EXPECT_EQ(received, 1);
}

} // namespace
} // namespace tavro
