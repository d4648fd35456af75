// The record of what each call of a step reaches and writes of the watched
// grids: their rows in pages of their own, and the fault handler that notes
// and opens them.
#include "step_grid_access.h"

#include "kernel/grid.h"
#include "kernel/grid_registry.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace tavro {
namespace {

// The pages of one watched grid as the fault handler sees them: a plain
// slot it reads without a lock. Between two calls a slot is idle (begin 0).
enum PageState : int { Untouched, Opening, Reached, Widening, Written };
struct PageSlot {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<int> state{Untouched};
};
constexpr std::size_t kSlots = 4096;

struct FaultPages {
  std::array<PageSlot, kSlots> slots;
  std::atomic<unsigned> call{
      0}; // counts the calls, so that a fault is told from one of a call before
  const struct sigaction *previous = nullptr;
};
FaultPages &ThePages() {
  static FaultPages pages;
  return pages;
}

// This thread's last fault on pages that were readable when it was handled:
// it may have happened before they were opened (a read, which the retry
// passes), so only the same access faulting again there is a write.
thread_local const PageSlot *pendingSlot = nullptr;
thread_local std::uintptr_t pendingAddress = 0;
thread_local unsigned pendingCall = 0;

// Opens the slot's pages from one state to the next: the state says so only
// once the pages are open, so that a fault handled in Reached happened
// before or is a write.
void Open(PageSlot &slot, int from, int opening, int open, int protection) {
  if (!slot.state.compare_exchange_strong(from, opening, std::memory_order_acq_rel))
    return;
  const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
  mprotect(reinterpret_cast<void *>(begin), slot.end.load(std::memory_order_acquire) - begin,
           protection);
  slot.state.store(open, std::memory_order_release);
}

void NoteFault(int signal, siginfo_t *info, void * /*context*/) {
  FaultPages &pages = ThePages();
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (PageSlot &slot : pages.slots) {
    const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    if (begin == 0 || address < begin || address >= slot.end.load(std::memory_order_acquire))
      continue;
    const int state = slot.state.load(std::memory_order_acquire);
    if (state == Untouched) {
      Open(slot, Untouched, Opening, Reached, PROT_READ);
    } else if (state == Reached) {
      const unsigned call = pages.call.load(std::memory_order_acquire);
      if (pendingSlot == &slot && pendingAddress == address && pendingCall == call) {
        pendingSlot = nullptr;
        Open(slot, Reached, Widening, Written, PROT_READ | PROT_WRITE);
      } else {
        pendingSlot = &slot;
        pendingAddress = address;
        pendingCall = call;
      }
    }
    return; // the access is made again, on the pages as they are now
  }
  // Not a watched page: the fault goes to the handler there was.
  sigaction(signal, pages.previous, nullptr);
}

// The doubles a present row holds (every level of a stack's cells).
std::size_t RowDoubles(const Grid &grid, long row) {
  const HeldColumns held = grid.Held(row);
  return held.last < held.first ? 0 : static_cast<std::size_t>(held.last - held.first + 1);
}
std::size_t RowDoubles(const Stack &stack, long row) {
  const HeldColumns held = stack.Held(row);
  return held.last < held.first ? 0
                                : static_cast<std::size_t>(held.last - held.first + 1) *
                                      static_cast<std::size_t>(stack.LastLevel() + 1);
}

} // namespace

// One grid or stack: where its rows' own cells are, and the pages that stand
// for them while a call runs.
struct StepGridAccess::Watched {
  struct Row {
    long row = 0;
    std::size_t doubles = 0;
    std::size_t offset = 0; // in the pages
    double *own = nullptr;
  };
  Grid *grid = nullptr;
  Stack *stack = nullptr;
  std::vector<std::string> names;
  std::vector<Row> rows;
  double *pages = nullptr;
  std::size_t bytes = 0;
  PageSlot *slot = nullptr;
  bool swapped = false;

  Watched() = default;
  Watched(const Watched &) = delete;
  Watched &operator=(const Watched &) = delete;
  ~Watched() {
    if (slot != nullptr)
      slot->begin.store(0, std::memory_order_release);
    if (pages != nullptr)
      munmap(pages, bytes);
  }

  double *RowData(long row) const {
    if (grid != nullptr)
      return row <= grid->TableRows() ? grid->RowData(row) : nullptr;
    return stack->HasRow(row) ? stack->RowData(row) : nullptr;
  }
  double *Swap(long row, double *cells) const {
    return grid != nullptr ? grid->SwapRowCells(row, cells) : stack->SwapRowCells(row, cells);
  }
  // The present rows as they are now.
  std::vector<Row> Layout() const {
    std::vector<Row> now;
    const long first = grid != nullptr ? grid->FirstRow() : stack->FirstRow();
    const long last = grid != nullptr ? grid->LastRow() : stack->LastRow();
    std::size_t offset = 0;
    for (long r = first; r <= last; ++r) {
      double *own = RowData(r);
      const std::size_t doubles =
          own == nullptr ? 0 : (grid != nullptr ? RowDoubles(*grid, r) : RowDoubles(*stack, r));
      if (doubles == 0)
        continue;
      now.push_back({r, doubles, offset, own});
      offset += doubles;
    }
    return now;
  }
  // Pages for the rows as they are now (the same as before when they fit).
  bool Map() {
    std::vector<Row> now = Layout();
    const std::size_t doubles = now.empty() ? 0 : now.back().offset + now.back().doubles;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t needed = (doubles * sizeof(double) + page - 1) / page * page;
    rows = std::move(now);
    if (needed == 0)
      return false;
    if (needed > bytes) {
      if (pages != nullptr)
        munmap(pages, bytes);
      void *mapped =
          mmap(nullptr, needed, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      pages = mapped == MAP_FAILED ? nullptr : static_cast<double *>(mapped);
      bytes = pages == nullptr ? 0 : needed;
    }
    return pages != nullptr;
  }
};

StepGridAccess::StepGridAccess(GridRegistry &registry,
                               std::function<bool(std::string_view)> watched)
    : registry_(registry), watchedName_(std::move(watched)) {
  struct sigaction action {};
  action.sa_sigaction = NoteFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &previous_);
  ThePages().previous = &previous_;
}

StepGridAccess::~StepGridAccess() {
  for (const std::unique_ptr<Watched> &watched : watched_)
    if (watched->swapped) {
      mprotect(watched->pages, watched->bytes, PROT_READ | PROT_WRITE);
      for (const Watched::Row &row : watched->rows)
        if (watched->RowData(row.row) == watched->pages + row.offset)
          watched->Swap(row.row, row.own);
    }
  watched_.clear();
  sigaction(SIGSEGV, &previous_, nullptr);
}

void StepGridAccess::WatchRegistered() {
  const auto watch = [&](Grid *grid, Stack *stack, const std::string &name) {
    const auto same = std::ranges::find_if(watched_, [&](const std::unique_ptr<Watched> &each) {
      return each->grid == grid && each->stack == stack;
    });
    if (same != watched_.end()) {
      if (std::ranges::find((*same)->names, name) == (*same)->names.end())
        (*same)->names.push_back(name);
      return;
    }
    auto added = std::make_unique<Watched>();
    added->grid = grid;
    added->stack = stack;
    added->names.push_back(name);
    for (PageSlot &free : ThePages().slots)
      if (free.begin.load(std::memory_order_relaxed) == 0 &&
          std::ranges::none_of(watched_, [&](const std::unique_ptr<Watched> &each) {
            return each->slot == &free;
          })) {
        added->slot = &free;
        break;
      }
    if (added->slot != nullptr)
      watched_.push_back(std::move(added));
  };
  for (int index = 1; index <= GridRegistry::LastIndex; ++index) {
    GridEntry &entry = registry_[index];
    if (entry.IsFree() || !watchedName_(entry.Identifier))
      continue;
    if (entry.Data != nullptr && entry.Data->Allocated())
      watch(entry.Data, nullptr, entry.Identifier);
    if (entry.StackData != nullptr && entry.StackData->Allocated())
      watch(nullptr, entry.StackData, entry.Identifier);
  }
}

void StepGridAccess::Before(const StepCall &call) {
  if (record_.empty() || (call.Stage == StepStage::BeginStep && lastStage_ != call.Stage))
    record_.emplace_back();
  lastStage_ = call.Stage;
  WatchRegistered();
  FaultPages &pages = ThePages();
  pages.call.fetch_add(1, std::memory_order_acq_rel);
  for (const std::unique_ptr<Watched> &watched : watched_) {
    if (!watched->Map())
      continue;
    for (const Watched::Row &row : watched->rows) {
      std::memcpy(watched->pages + row.offset, row.own, row.doubles * sizeof(double));
      watched->Swap(row.row, watched->pages + row.offset);
    }
    watched->swapped = true;
    const auto begin = reinterpret_cast<std::uintptr_t>(watched->pages);
    watched->slot->state.store(Untouched, std::memory_order_relaxed);
    watched->slot->end.store(begin + watched->bytes, std::memory_order_relaxed);
    watched->slot->begin.store(begin, std::memory_order_release);
    mprotect(watched->pages, watched->bytes, PROT_NONE);
  }
}

void StepGridAccess::After(const StepCall &call) {
  for (const std::unique_ptr<Watched> &watched : watched_) {
    if (!watched->swapped)
      continue;
    const int state = watched->slot->state.load(std::memory_order_acquire);
    watched->slot->begin.store(0, std::memory_order_release);
    mprotect(watched->pages, watched->bytes, PROT_READ | PROT_WRITE);
    for (const Watched::Row &row : watched->rows) {
      // A grid made anew during the call holds rows of its own now.
      if (watched->RowData(row.row) != watched->pages + row.offset)
        continue;
      if (state == Written)
        std::memcpy(row.own, watched->pages + row.offset, row.doubles * sizeof(double));
      watched->Swap(row.row, row.own);
    }
    watched->swapped = false;
    if (state != Untouched)
      Note(call, *watched, state == Written);
  }
}

void StepGridAccess::Note(const StepCall &call, const Watched &watched, bool written) {
  StepRecord &step = record_.back();
  auto recorded = std::ranges::find_if(step, [&](const RecordedCall &each) {
    return each.Module == call.Module && each.Operation == call.Operation && each.Run == call.Run;
  });
  if (recorded == step.end())
    recorded = step.insert(step.end(), RecordedCall{call.Module, call.Operation, call.Run, {}});
  const auto add = [](std::vector<std::string> &names, const std::string &name) {
    if (std::ranges::find(names, name) == names.end())
      names.push_back(name);
  };
  for (const std::string &name : watched.names) {
    add(recorded->Grids.Reached, name);
    if (written)
      add(recorded->Grids.Written, name);
  }
}

} // namespace tavro
