// The guard of the halo rows a module did not declare, and the report of a
// fault in them.
#include "module/catalogue/neighbour_read_check.h"

#include "kernel/fatal_error.h"
#include "kernel/grid.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/data_contract.h"
#include "raster/parallel/mpi_decomposition.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

namespace tavro {
namespace {

// The guarded pages of every check under way, for the fault handler: plain
// slots that it reads without a lock. A slot is in use while its begin is
// not 0; its end and report are written before its begin.
struct FaultSlot {
  std::atomic<std::uintptr_t> begin{0};
  std::uintptr_t end = 0;
  std::array<char, 400> report{};
  std::size_t length = 0;
};
constexpr std::size_t kSlots = 2048;

struct FaultTable {
  std::array<FaultSlot, kSlots> slots;
  struct sigaction previous {};
  std::mutex taking; // slots are taken and given back outside the handler
};
FaultTable &TheFaultTable() {
  static FaultTable table;
  return table;
}

void ReportGuardedFault(int signal, siginfo_t *info, void *) {
  FaultTable &table = TheFaultTable();
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (const FaultSlot &slot : table.slots) {
    const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    if (begin != 0 && address >= begin && address < slot.end) {
      const char *at = slot.report.data();
      std::size_t left = slot.length;
      while (left > 0) {
        const ssize_t written = write(STDERR_FILENO, at, left);
        if (written <= 0)
          break;
        at += written;
        left -= static_cast<std::size_t>(written);
      }
      _exit(GridRegistry::NotFoundExitCode);
    }
  }
  // Not a guarded row: the fault goes to the handler there was.
  sigaction(signal, &table.previous, nullptr);
}

void InstallGuardedFaultReport() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    FaultTable &table = TheFaultTable();
    struct sigaction action {};
    action.sa_sigaction = ReportGuardedFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &table.previous);
  });
}

// The names a grid is registered under, and whether the module registered it.
struct GridNames {
  Grid *grid = nullptr;
  std::vector<std::string> names;
  bool own = false;
};

std::vector<GridNames> RegisteredGrids(GridRegistry &registry, std::string_view module) {
  std::vector<GridNames> grids;
  for (int index = 1; index <= GridRegistry::LastIndex; ++index) {
    GridEntry &entry = registry[index];
    if (entry.IsFree() || entry.Data == nullptr)
      continue;
    auto same = std::find_if(grids.begin(), grids.end(),
                             [&](const GridNames &each) { return each.grid == entry.Data; });
    if (same == grids.end())
      same = grids.insert(grids.end(), GridNames{entry.Data, {}, false});
    same->names.push_back(entry.Identifier);
    same->own = same->own || entry.RegisteredBy == module;
  }
  return grids;
}

// The rows of the halo that a strip grid holds with cells in them.
std::vector<long> HaloRows(const Grid &grid, const MpiDecomposition &decomposition) {
  const StripRows strip = decomposition.strip;
  const StripRows halo = decomposition.haloStrip;
  std::vector<long> rows;
  if (grid.FirstRow() < halo.first || grid.LastRow() > halo.last)
    return rows; // held beyond the halo: a whole raster
  for (const long row : {halo.first, halo.last})
    if ((row < strip.first || row > strip.last) && grid.HasRow(row) &&
        grid.Held(row).last >= grid.Held(row).first &&
        std::find(rows.begin(), rows.end(), row) == rows.end())
      rows.push_back(row);
  return rows;
}

} // namespace

// Pages mapped without any access, and the slot that names them to the
// fault handler.
struct NeighbourReadCheck::GuardPages {
  GuardPages(std::size_t doubles, const std::string &report) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    bytes = (doubles * sizeof(double) + page - 1) / page * page;
    void *mapped = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
      bytes = 0;
      return;
    }
    data = static_cast<double *>(mapped);
    FaultTable &table = TheFaultTable();
    const std::lock_guard lock(table.taking);
    for (FaultSlot &free : table.slots)
      if (free.begin.load(std::memory_order_relaxed) == 0) {
        const std::size_t length = std::min(report.size(), free.report.size());
        std::memcpy(free.report.data(), report.data(), length);
        free.length = length;
        free.end = reinterpret_cast<std::uintptr_t>(mapped) + bytes;
        free.begin.store(reinterpret_cast<std::uintptr_t>(mapped), std::memory_order_release);
        slot = &free;
        break;
      }
  }
  ~GuardPages() {
    if (slot != nullptr)
      slot->begin.store(0, std::memory_order_release);
    if (data != nullptr)
      munmap(data, bytes);
  }
  GuardPages(const GuardPages &) = delete;
  GuardPages &operator=(const GuardPages &) = delete;

  double *data = nullptr;
  std::size_t bytes = 0;
  FaultSlot *slot = nullptr;
};

NeighbourReadCheck::NeighbourReadCheck(const DataContract &contract, std::string_view module,
                                       GridRegistry &registry,
                                       const MpiDecomposition &decomposition)
    : contract_(contract) {
  InstallGuardedFaultReport();
  for (const GridNames &each : RegisteredGrids(registry, module)) {
    if (each.own || std::any_of(each.names.begin(), each.names.end(), [&](const std::string &n) {
          return contract.ReadWithNeighboursBy(module, n);
        }))
      continue;
    const std::vector<long> rows = HaloRows(*each.grid, decomposition);
    if (rows.empty())
      continue;
    std::size_t doubles = 0;
    for (const long row : rows) {
      const HeldColumns held = each.grid->Held(row);
      doubles = std::max(doubles, static_cast<std::size_t>(held.last - held.first + 1));
    }
    const std::string report =
        Concat("FATAL: ", module, " reaches a neighbour's value of ", each.names.front(),
               " in a halo row without declaring the read with neighbours: declare it "
               "(Reads with Neighbours::Yes), so that the grid's producer publishes its halo\n");
    auto pages = std::make_unique<GuardPages>(doubles, report);
    if (pages->slot == nullptr)
      continue; // no pages or no free slot: this grid goes unguarded
    for (const long row : rows)
      swapped_.push_back(
          SwappedRow{each.grid, row, each.grid->SwapRowCells(row, pages->data), pages->data});
    pages_.push_back(std::move(pages));
  }
  contract_.SetActiveCheck(this);
}

NeighbourReadCheck::~NeighbourReadCheck() {
  contract_.SetActiveCheck(nullptr);
  for (const SwappedRow &row : swapped_)
    row.grid->SwapRowCells(row.row, row.own);
}

void NeighbourReadCheck::Lift(const Grid &grid) {
  for (const SwappedRow &row : swapped_)
    if (row.grid == &grid)
      row.grid->SwapRowCells(row.row, row.own);
}

void NeighbourReadCheck::Restore(const Grid &grid) {
  for (const SwappedRow &row : swapped_)
    if (row.grid == &grid)
      row.grid->SwapRowCells(row.row, row.guard);
}

} // namespace tavro
