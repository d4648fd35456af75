// Read-only cells: anonymous pages protected against writing between the
// set-up writes.
#include "kernel/read_only_cells.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#ifndef NDEBUG
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#endif

#include "kernel/fatal_error.h"

namespace tavro {

#ifndef NDEBUG
namespace {

// The outside cell a writable row handed out last on this thread. A signal
// handler reads it, so it is plain data; it exists in Debug builds only.
struct OutsideCellNote {
  const double *outside = nullptr;
  long row = 0;
  long column = 0;
};
thread_local OutsideCellNote lastOutsideCell;

// What the segmentation-fault handler needs, set once before it is installed:
// the action it hands every other fault back to, and the page size.
struct FaultReport {
  struct sigaction previous {};
  std::uintptr_t pageBytes = 4096;
};
FaultReport &TheFaultReport() {
  static FaultReport report;
  return report;
}

// Appends text, then a number, to a buffer: async-signal-safe formatting.
char *Append(char *at, const char *end, const char *text) {
  while (*text != '\0' && at < end)
    *at++ = *text++;
  return at;
}
char *Append(char *at, const char *end, long number) {
  char digits[24];
  int count = 0;
  const bool negative = number < 0;
  unsigned long value =
      negative ? 0UL - static_cast<unsigned long>(number) : static_cast<unsigned long>(number);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && count < 23);
  if (negative && at < end)
    *at++ = '-';
  while (count > 0 && at < end)
    *at++ = digits[--count];
  return at;
}

void WriteMessage(const char *begin, const char *end) {
  while (begin < end) {
    const ssize_t written = write(STDERR_FILENO, begin, static_cast<std::size_t>(end - begin));
    if (written <= 0)
      return;
    begin += written;
  }
}

void ReportOutsideWrite(int signal, siginfo_t *info, void *) {
  FaultReport &report = TheFaultReport();
  const OutsideCellNote note = lastOutsideCell;
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const auto page = reinterpret_cast<std::uintptr_t>(note.outside) & ~(report.pageBytes - 1);
  if (note.outside != nullptr && address >= page && address < page + report.pageBytes) {
    char message[256];
    char *const end = message + sizeof message;
    char *at = Append(message, end, "FATAL: write into row ");
    at = Append(at, end, note.row);
    at = Append(at, end, ", column ");
    at = Append(at, end, note.column);
    at = Append(at, end,
                ", a cell outside the columns this cell grid holds: every such cell "
                "reads the grid's one shared outside cell\n");
    WriteMessage(message, at);
    std::abort();
  }
  // Not a write into an outside cell: the fault goes to the handler there was.
  sigaction(signal, &report.previous, nullptr);
}

void InstallOutsideWriteReport() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    FaultReport &report = TheFaultReport();
    report.pageBytes = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = ReportOutsideWrite;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &report.previous);
  });
}

} // namespace

void NoteOutsideCell(const double *outside, long row, long column) noexcept {
  lastOutsideCell = {outside, row, column};
}

void AbortOutsideHeldColumns(long row, long column, long first, long last) noexcept {
  char message[256];
  char *const end = message + sizeof message;
  char *at = Append(message, end, "FATAL: column ");
  at = Append(at, end, column);
  at = Append(at, end, " of row ");
  at = Append(at, end, row);
  at = Append(at, end, " addressed among the held cells ");
  at = Append(at, end, first);
  at = Append(at, end, "..");
  at = Append(at, end, last);
  at = Append(at, end, " of a grid that does not hold it\n");
  WriteMessage(message, at);
  std::abort();
}
#endif

ReadOnlyCells::ReadOnlyCells(std::size_t count, DiagnosticsLog &log)
    : count_(std::max<std::size_t>(count, 1)) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  bytes_ = (count_ * sizeof(double) + page - 1) / page * page;
  void *pages = mmap(nullptr, bytes_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED)
    ThrowFatal(log, 1, "memory allocation error (4) in 3_d_matrix()");
  data_ = static_cast<double *>(pages); // anonymous pages read as zeros
#ifndef NDEBUG
  InstallOutsideWriteReport();
#endif
}

ReadOnlyCells::~ReadOnlyCells() { Release(); }

ReadOnlyCells::ReadOnlyCells(ReadOnlyCells &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)), count_(std::exchange(other.count_, 0)),
      bytes_(std::exchange(other.bytes_, 0)) {}

ReadOnlyCells &ReadOnlyCells::operator=(ReadOnlyCells &&other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    count_ = std::exchange(other.count_, 0);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

void ReadOnlyCells::Release() noexcept {
  if (data_ != nullptr)
    munmap(data_, bytes_);
  data_ = nullptr;
  count_ = 0;
  bytes_ = 0;
}

void ReadOnlyCells::SetWritable(bool writable) const {
  // Changing the protection of pages this object mapped itself cannot fail
  // short of a broken address space.
  mprotect(data_, bytes_, writable ? PROT_READ | PROT_WRITE : PROT_READ);
}

void ReadOnlyCells::Fill(double value) {
  if (data_ == nullptr)
    return;
  SetWritable(true);
  std::fill_n(data_, count_, value);
  SetWritable(false);
}

void ReadOnlyCells::Assign(std::span<const double> values) {
  if (data_ == nullptr)
    return;
  SetWritable(true);
  std::copy_n(values.begin(), std::min(values.size(), count_), data_);
  SetWritable(false);
}

} // namespace tavro
