// The machine's other work, counted from its runnable tasks.
#include "other_work.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <limits>

namespace tavro {
namespace {

// Five samples are taken, with a sleep of one million nanoseconds (one millisecond) between two of
// them.
constexpr int kSamples = 5;
constexpr long kSampleGapNs = 1'000'000;

// Reads at most 127 bytes, so the zeroed buffer keeps a terminator, and parses them; none when the
// file cannot be opened or the text names no runnable count.
std::optional<int> RunnableTasksNow() {
  std::FILE *file = std::fopen("/proc/loadavg", "r");
  if (file == nullptr)
    return std::nullopt;
  char text[128] = {};
  const std::size_t got = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  return RunnableTasksOf(std::string_view(text, got));
}

} // namespace

std::optional<int> RunnableTasksOf(std::string_view loadavg) {
  // Three load averages, then "running/all".
  std::size_t at = 0;
  // Each pass skips the blanks before a field and then moves to the blank after it, so a text that
  // ends inside the third field gives none.
  for (int field = 0; field < 3; ++field) {
    at = loadavg.find_first_not_of(' ', at);
    at = at == std::string_view::npos ? at : loadavg.find(' ', at);
    if (at == std::string_view::npos)
      return std::nullopt;
  }
  at = loadavg.find_first_not_of(' ', at);
  if (at == std::string_view::npos)
    return std::nullopt;
  int running = 0;
  const char *first = loadavg.data() + at;
  const char *last = loadavg.data() + loadavg.size();
  const auto [end, error] = std::from_chars(first, last, running);
  // The count must be followed by '/' inside the text: "4/310" gives 4, while "4" at the very end
  // or "4 310" gives none.
  if (error != std::errc() || end == first || end == last || *end != '/' || running < 0)
    return std::nullopt;
  return running;
}

int TasksOfOtherWork() {
  // Starts at the largest int so that the first sample replaces it; one failed read gives 0 at
  // once and discards the samples taken before it.
  int fewest = std::numeric_limits<int>::max();
  for (int sample = 0; sample < kSamples; ++sample) {
    if (sample > 0) {
      const timespec gap{0, kSampleGapNs};
      nanosleep(&gap, nullptr);
    }
    const std::optional<int> running = RunnableTasksNow();
    if (!running)
      return 0;
    fewest = std::min(fewest, *running);
  }
  return std::max(0, fewest - 1); // the calling process is running as it reads
}

int BusyCores(int tasksOfOtherWork, int nodeCores, int onlineCores) {
  if (tasksOfOtherWork <= 0 || nodeCores <= 0)
    return 0;
  long long busy = tasksOfOtherWork;
  // Adding half the divisor rounds to the nearest core: 10 tasks, 16 node cores and 64 online
  // cores give (160 + 32) / 64 = 3. The long long keeps the product from overflowing an int.
  if (onlineCores > nodeCores)
    busy = (busy * nodeCores + onlineCores / 2) / onlineCores;
  return static_cast<int>(std::min<long long>(busy, nodeCores));
}

} // namespace tavro
