// What each call of a walked step reaches of the grids that modules produce
// or rewrite for others: while a call runs, the rows of every watched grid
// and stack stand in pages of one arena that fault when touched. The first fault notes the grid
// reached and opens its pages for reading, a fault on readable pages notes
// the grid written and opens them for writing, and the call goes on with
// the values it would have had. Afterwards the rows are back where they
// were, with what the call wrote. The record, step by step, tells the step
// plan's check (StepCallsBeforeTheirProducers) which call reads and which
// call writes each grid on which step. For a test: a run that records costs
// two calls of mprotect per call and two faults at most per grid it reaches.
#pragma once

#include "step_order_check.h"
#include "step_plan.h"

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tavro {

class GridRegistry;

class StepGridAccess final : public StepCallWatch {
public:
  // Watches the grids and stacks of the registry that are registered under
  // a name `watched` takes, from the first call on. Only one record at a time.
  StepGridAccess(GridRegistry &registry, std::function<bool(std::string_view)> watched);
  ~StepGridAccess();
  StepGridAccess(const StepGridAccess &) = delete;
  StepGridAccess &operator=(const StepGridAccess &) = delete;

  void Before(const StepCall &call) override;
  void After(const StepCall &call) override;

  // Every step walked so far (a step begins with its first BeginStep call),
  // each call with the grids it reached and wrote in it.
  const RunRecord &Record() const { return record_; }

  struct Watched; // one grid or stack in pages of its own

private:
  void WatchRegistered();
  bool LayOutArena();
  void Note(const StepCall &call, const Watched &watched, bool written);

  GridRegistry &registry_;
  std::function<bool(std::string_view)> watchedName_;
  std::vector<std::unique_ptr<Watched>> watched_;
  void *arena_ = nullptr; // the pages of every watched grid while a call runs
  std::size_t arenaBytes_ = 0;
  RunRecord record_;
  std::optional<StepStage> lastStage_; // of the call before
  struct sigaction previous_ {};
};

} // namespace tavro
