// The start of a process: when it starts again with idle threads sleeping,
// the environment of that new start, and the signals held back across it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "interrupt_state.h"
#include "passive_wait.h"

#include <array>
#include <climits>
#include <csignal>
#include <string>
#include <vector>

namespace tavro {
namespace {

// A null-ended environment of the given entries, as the loader hands it over.
struct Environment {
  std::vector<std::string> entries;
  std::vector<char *> pointers;
  explicit Environment(std::vector<std::string> given) : entries(std::move(given)) {
    for (std::string &entry : entries)
      pointers.push_back(entry.data());
    pointers.push_back(nullptr);
  }
  char **Data() { return pointers.data(); }
};

std::vector<std::string> Entries(const std::vector<char *> &environment) {
  EXPECT_FALSE(environment.empty());
  EXPECT_EQ(environment.back(), nullptr) << "not null-ended";
  std::vector<std::string> entries;
  for (const char *entry : environment) {
    if (entry != nullptr)
      entries.emplace_back(entry);
  }
  return entries;
}

sigset_t Signals(bool interrupt, bool terminate) {
  sigset_t signals;
  sigemptyset(&signals);
  if (interrupt)
    sigaddset(&signals, SIGINT);
  if (terminate)
    sigaddset(&signals, SIGTERM);
  return signals;
}

TEST(PassiveWait, AVariableOfEitherNameWithAValueIsTheUsersChoice) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{}, false},
      {{"HOME=/home/user", "PATH=/usr/bin"}, false},
      {{"OMP_WAIT_POLICY="}, false},
      {{"GOMP_SPINCOUNT=", "OMP_WAIT_POLICY="}, false},
      {{"OMP_WAIT_POLICY_X=active", "XOMP_WAIT_POLICY=active", "OMP_WAIT_POLIC=active"}, false},
      {{"TAVRO_PASSIVE_BY_DEFAULT=no signal held"}, false},
      {{"OMP_WAIT_POLICY=active"}, true},
      {{"HOME=/home/user", "OMP_WAIT_POLICY=passive"}, true},
      {{"GOMP_SPINCOUNT=0"}, true},
      {{"OMP_WAIT_POLICY=", "GOMP_SPINCOUNT=10000"}, true},
  };
  for (const auto &[entries, chosen] : cases) {
    Environment environment(entries);
    EXPECT_EQ(WaitingChosen(environment.Data()), chosen) << ::testing::PrintToString(entries);
  }
  EXPECT_FALSE(WaitingChosen(nullptr));
}

TEST(PassiveWait, AValueIsFoundByTheWholeName) {
  Environment environment({"OMP_WAIT_POLICY_X=1", "OMP_WAIT=2", "OMP_WAIT_POLICY=a=b", "B="});
  EXPECT_STREQ(EnvironmentValue(environment.Data(), "OMP_WAIT_POLICY"), "a=b");
  EXPECT_STREQ(EnvironmentValue(environment.Data(), "B"), "");
  EXPECT_EQ(EnvironmentValue(environment.Data(), "OMP"), nullptr);
  EXPECT_EQ(EnvironmentValue(environment.Data(), "C"), nullptr);
}

TEST(PassiveWait, TheNewStartSleepsAndNamesTheSignalsHeldForIt) {
  // An empty policy and the marker of an earlier start give way; every other
  // entry stays, in its order; the spin count stays as given.
  Environment given({"HOME=/home/user", "OMP_WAIT_POLICY=", "GOMP_SPINCOUNT=",
                     "TAVRO_PASSIVE_BY_DEFAULT=SIGINT held", "PATH=/usr/bin"});
  struct Case {
    bool interrupt, terminate;
    const char *marker;
  };
  const Case cases[] = {{false, false, "TAVRO_PASSIVE_BY_DEFAULT=no signal held"},
                        {true, false, "TAVRO_PASSIVE_BY_DEFAULT=SIGINT held"},
                        {false, true, "TAVRO_PASSIVE_BY_DEFAULT=SIGTERM held"},
                        {true, true, "TAVRO_PASSIVE_BY_DEFAULT=SIGINT SIGTERM held"}};
  for (const Case &c : cases) {
    const sigset_t held = Signals(c.interrupt, c.terminate);
    const std::vector<char *> environment = PassiveEnvironment(given.Data(), held);
    EXPECT_EQ(Entries(environment),
              (std::vector<std::string>{"HOME=/home/user", "GOMP_SPINCOUNT=", "PATH=/usr/bin",
                                        "OMP_WAIT_POLICY=passive", c.marker}));
    EXPECT_TRUE(WaitingChosen(environment.data())) << "it would start again and again";
    // The new start reads back what was held for it.
    const sigset_t read = HeldByEarlierStart(environment.data());
    EXPECT_EQ(sigismember(&read, SIGINT), c.interrupt ? 1 : 0) << c.marker;
    EXPECT_EQ(sigismember(&read, SIGTERM), c.terminate ? 1 : 0) << c.marker;
    EXPECT_EQ(sigismember(&read, SIGHUP), 0) << c.marker;
  }
  Environment none({"HOME=/home/user"});
  const sigset_t held = HeldByEarlierStart(none.Data());
  EXPECT_EQ(sigismember(&held, SIGINT) + sigismember(&held, SIGTERM), 0) << "held without marker";
}

TEST(PassiveWait, OnlyTheFileTheKernelStartedCounts) {
  std::array<char, PATH_MAX> own{};
  const ssize_t length = readlink("/proc/self/exe", own.data(), own.size() - 1);
  ASSERT_GT(length, 0);
  EXPECT_TRUE(IsTheStartedFile(own.data()));
  EXPECT_TRUE(IsTheStartedFile("/proc/self/exe"));
  EXPECT_FALSE(IsTheStartedFile("/bin/sh"));
  EXPECT_FALSE(IsTheStartedFile("/no/such/program"));
  EXPECT_FALSE(IsTheStartedFile(nullptr));
}

// The start of a process in a child (its handlers and signal mask are the
// child's): a SIGTERM and a SIGINT that came while they were blocked, by the
// start before this one or by whoever started the process.
TEST(PassiveWait, ASignalHeldAcrossTheNewStartReachesItsHandler) {
  struct Case {
    const char *marker;     // the earlier start's, or none
    bool startedBlocked;    // the process was started with both blocked
    bool recorded;          // the handlers recorded both
    bool blockedAfterwards; // both still blocked after the start
  };
  const Case cases[] = {
      {"TAVRO_PASSIVE_BY_DEFAULT=SIGINT SIGTERM held", true, true, false},
      {"TAVRO_PASSIVE_BY_DEFAULT=no signal held", true, false, true},
      {nullptr, true, false, true},
      {nullptr, false, true, false},
  };
  for (const Case &c : cases) {
    std::vector<std::string> entries = {"OMP_WAIT_POLICY=passive"};
    if (c.marker != nullptr)
      entries.emplace_back(c.marker);
    Environment environment(entries);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const sigset_t both = Signals(true, true);
      if (c.startedBlocked) {
        sigprocmask(SIG_BLOCK, &both, nullptr);
        raise(SIGTERM);
        raise(SIGINT);
      }
      char name[] = "tavro";
      std::array<char *, 2> argv{name, nullptr};
      StartUp(argv.data(), environment.Data());
      if (!c.startedBlocked) {
        raise(SIGTERM);
        raise(SIGINT);
      }
      sigset_t mask;
      sigprocmask(SIG_BLOCK, nullptr, &mask);
      const bool recorded = TerminationRequested() && InterruptState() == 1;
      const bool blocked = sigismember(&mask, SIGTERM) == 1 && sigismember(&mask, SIGINT) == 1;
      _exit((recorded == c.recorded ? 0 : 1) + (blocked == c.blockedAfterwards ? 0 : 2));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << (c.marker != nullptr ? c.marker : "no marker") << (c.startedBlocked ? ", blocked" : "")
        << ": 1 recorded wrongly, 2 blocked wrongly, 3 both";
  }
}

} // namespace
} // namespace tavro
