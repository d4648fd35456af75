// Read-only cells: anonymous pages protected against writing between the
// set-up writes.
#include "kernel/read_only_cells.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "kernel/fatal_error.h"

namespace tavro {

ReadOnlyCells::ReadOnlyCells(std::size_t count, DiagnosticsLog &log)
    : count_(std::max<std::size_t>(count, 1)) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  bytes_ = (count_ * sizeof(double) + page - 1) / page * page;
  void *pages = mmap(nullptr, bytes_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED)
    ThrowFatal(log, 1, "memory allocation error (4) in 3_d_matrix()");
  data_ = static_cast<double *>(pages); // anonymous pages read as zeros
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
