// A few doubles in memory pages of their own that can be read but not
// written, except through Fill and Assign: what a stack's cells outside its
// held columns read, so that a write to such a cell stops the program at
// that write instead of changing what every other cell outside reads.
#pragma once

#include <cstddef>
#include <span>

namespace tavro {

class DiagnosticsLog;

class ReadOnlyCells {
public:
  ReadOnlyCells() = default;
  // count zeros (at least one); a failed allocation logs its FATAL entry and throws 1.
  ReadOnlyCells(std::size_t count, DiagnosticsLog &log);
  ~ReadOnlyCells();

  ReadOnlyCells(ReadOnlyCells &&other) noexcept;
  ReadOnlyCells &operator=(ReadOnlyCells &&other) noexcept;
  ReadOnlyCells(const ReadOnlyCells &) = delete;
  ReadOnlyCells &operator=(const ReadOnlyCells &) = delete;

  bool Allocated() const { return data_ != nullptr; }
  std::size_t Count() const { return count_; }
  // Readable through the pointer; a write through it is a segmentation fault.
  double *Data() const { return data_; }

  void Fill(double value);
  void Assign(std::span<const double> values); // the first Count() values

private:
  void Release() noexcept;
  void SetWritable(bool writable) const;

  double *data_ = nullptr;
  std::size_t count_ = 0;
  std::size_t bytes_ = 0; // whole pages
};

#ifndef NDEBUG
// Debug builds only. A writable row of a cell grid or stack notes, per
// thread, the cell outside its held columns that it hands out last; a write
// into it, which the read-only outside cell stops with a segmentation fault,
// is then reported naming that row and column before the program aborts.
// Release builds neither note nor report, so their hot loops pay nothing.
void NoteOutsideCell(const double *outside, long row, long column) noexcept;
// Aborts, naming the row and column, for a column beyond a row's held cells
// that a hot loop addressed as if it were held.
[[noreturn]] void AbortOutsideHeldColumns(long row, long column, long first, long last) noexcept;
#endif

} // namespace tavro
