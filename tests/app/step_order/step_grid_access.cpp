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

// One grid or stack: where its rows' own cells are, and the pages of the
// arena that stand for them while a call runs.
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
  std::size_t start = 0; // of its pages in the arena, in bytes
  std::size_t bytes = 0; // whole pages
  double *pages = nullptr;
  PageSlot *slot = nullptr;
  bool swapped = false;

  Watched() = default;
  Watched(const Watched &) = delete;
  Watched &operator=(const Watched &) = delete;
  ~Watched() {
    if (slot != nullptr)
      slot->begin.store(0, std::memory_order_release);
  }

  double *RowData(long row) const {
    if (grid != nullptr)
      return row <= grid->TableRows() ? grid->RowData(row) : nullptr;
    return stack->HasRow(row) ? stack->RowData(row) : nullptr;
  }
  double *Swap(long row, double *cells) const {
    return grid != nullptr ? grid->SwapRowCells(row, cells) : stack->SwapRowCells(row, cells);
  }
  // The present rows as they are now, and the whole pages they take.
  void Layout(std::size_t page) {
    rows.clear();
    const long first = grid != nullptr ? grid->FirstRow() : stack->FirstRow();
    const long last = grid != nullptr ? grid->LastRow() : stack->LastRow();
    std::size_t offset = 0;
    for (long r = first; r <= last; ++r) {
      double *own = RowData(r);
      const std::size_t doubles =
          own == nullptr ? 0 : (grid != nullptr ? RowDoubles(*grid, r) : RowDoubles(*stack, r));
      if (doubles == 0)
        continue;
      rows.push_back({r, doubles, offset, own});
      offset += doubles;
    }
    bytes = (offset * sizeof(double) + page - 1) / page * page;
  }
  // Puts the rows back into their own cells, with what the call wrote.
  void SwapBack(bool written) {
    for (const Row &row : rows) {
      // A grid made anew during the call holds rows of its own now.
      if (RowData(row.row) != pages + row.offset)
        continue;
      if (written)
        std::memcpy(row.own, pages + row.offset, row.doubles * sizeof(double));
      Swap(row.row, row.own);
    }
    swapped = false;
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
  if (arena_ != nullptr)
    mprotect(arena_, arenaBytes_, PROT_READ | PROT_WRITE);
  for (const std::unique_ptr<Watched> &watched : watched_)
    if (watched->swapped)
      watched->SwapBack(false);
  watched_.clear();
  if (arena_ != nullptr)
    munmap(arena_, arenaBytes_);
  sigaction(SIGSEGV, &previous_, nullptr);
}

// Every watched grid in pages of its own, one after the other in one arena,
// which one call of mprotect closes and opens as a whole.
bool StepGridAccess::LayOutArena() {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::size_t total = 0;
  for (const std::unique_ptr<Watched> &watched : watched_) {
    watched->Layout(page);
    watched->start = total;
    total += watched->bytes;
  }
  if (total > arenaBytes_) {
    if (arena_ != nullptr)
      munmap(arena_, arenaBytes_);
    void *mapped = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    arena_ = mapped == MAP_FAILED ? nullptr : mapped;
    arenaBytes_ = arena_ == nullptr ? 0 : total;
  }
  return arena_ != nullptr && total > 0;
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
  if (!LayOutArena())
    return;
  for (const std::unique_ptr<Watched> &watched : watched_) {
    if (watched->bytes == 0)
      continue;
    watched->pages = reinterpret_cast<double *>(static_cast<char *>(arena_) + watched->start);
    for (const Watched::Row &row : watched->rows) {
      std::memcpy(watched->pages + row.offset, row.own, row.doubles * sizeof(double));
      watched->Swap(row.row, watched->pages + row.offset);
    }
    watched->swapped = true;
    const auto begin = reinterpret_cast<std::uintptr_t>(watched->pages);
    watched->slot->state.store(Untouched, std::memory_order_relaxed);
    watched->slot->end.store(begin + watched->bytes, std::memory_order_relaxed);
    watched->slot->begin.store(begin, std::memory_order_release);
  }
  mprotect(arena_, arenaBytes_, PROT_NONE);
}

void StepGridAccess::After(const StepCall &call) {
  std::vector<int> states(watched_.size(), Untouched);
  for (std::size_t i = 0; i < watched_.size(); ++i)
    if (watched_[i]->swapped) {
      states[i] = watched_[i]->slot->state.load(std::memory_order_acquire);
      watched_[i]->slot->begin.store(0, std::memory_order_release);
    }
  if (arena_ != nullptr)
    mprotect(arena_, arenaBytes_, PROT_READ | PROT_WRITE);
  for (std::size_t i = 0; i < watched_.size(); ++i) {
    Watched &watched = *watched_[i];
    if (!watched.swapped)
      continue;
    watched.SwapBack(states[i] == Written);
    if (states[i] != Untouched)
      Note(call, watched, states[i] == Written);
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
