// What a run asks of its registered grids, and the grids left unheld because
// nothing does.
#include "module/grid_demand.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/data_contract.h"

#include <algorithm>
#include <string>

namespace tavro {
namespace {

constexpr int kDebugLevel = 4;

// Any non-zero output setting counts: the write code, period aggregate, minimum, maximum or
// vegetation period.
bool WritesAnything(const GridEntry &entry) {
  return entry.OutputKind != 0 || entry.PeriodAggregate != 0 || entry.WriteMinimum != 0 ||
         entry.WriteMaximum != 0 || entry.VegetationPeriod != 0;
}

// Whether the read names the identifier: the entry's own name, or one of the
// numbered grids of a family that it reads ("throughfall1").
bool ReadNames(const DataContract::Read &read, std::string_view identifier) {
  // An empty numbered range (Last below First) marks a plain read, matched by the entry's own
  // name. Otherwise each member First..Last is built with NumberedName and compared, so a read of
  // members 1..3 names three identifiers.
  if (read.Numbered.Last < read.Numbered.First)
    return read.Entry.Name == identifier;
  for (int k = read.Numbered.First; k <= read.Numbered.Last; ++k)
    if (catalogue::NumberedName(read.Entry, k) == identifier)
      return true;
  return false;
}

bool DeclaredRead(const DataContract *contract, std::string_view identifier) {
  // Without a contract, as when a module is built alone, nothing counts as read.
  if (contract == nullptr)
    return false;
  const std::vector<DataContract::Read> &reads = contract->DeclaredReads();
  return std::any_of(reads.begin(), reads.end(),
                     [&](const DataContract::Read &read) { return ReadNames(read, identifier); });
}

} // namespace

bool GridDemand::Wants(int index) const {
  const GridEntry &entry = registry_[index];
  if (entry.IsFree())
    return false;
  // A free slot is never wanted; otherwise output, a statistics code, a zone statistic or a
  // declared read each suffice.
  return WritesAnything(entry) || entry.statcode != 0 || entry.ZonalStatistic != nullptr ||
         DeclaredRead(contract_, entry.Identifier);
}

// Compares by address, so the same Grid object registered under two identifiers is wanted when
// either of them is.
bool GridDemand::Wants(const Grid &grid) const {
  // A grid may stand under more than one identifier: any of them may ask.
  for (int index = 1; index <= GridRegistry::LastIndex; ++index)
    if (registry_[index].Data == &grid && Wants(index))
      return true;
  return false;
}

void GridDemand::ListUnwanted(DiagnosticsLog &log) const {
  int count = 0;
  int unheld = 0;
  for (int index = 1; index <= GridRegistry::LastIndex; ++index) {
    const GridEntry &entry = registry_[index];
    // Entries without data are neither listed nor counted.
    if (entry.IsFree() || entry.Data == nullptr || Wants(index))
      continue;
    // "Computed" means the grid still holds some cell; one already left unheld adds to the unheld
    // count.
    const bool computed = !HoldsNoCell(*entry.Data);
    ++count;
    unheld += computed ? 0 : 1;
    log.FileOnlyEntry(
        kDebugLevel,
        Concat("grid ", entry.Identifier, " of ",
               entry.RegisteredBy.empty() ? std::string("the set-up") : entry.RegisteredBy,
               ": no other module, output or zone statistics asks for it; ",
               computed ? "computed for its producer's own use" : "not computed"));
  }
  log.FileOnlyEntry(kDebugLevel,
                    Concat(count,
                           " registered grids are asked for by no other module, output or "
                           "zone statistics, ",
                           unheld, " of them not computed"));
}

// A grid holding whole rows never counts; a cell grid counts only when every row it has holds an
// empty column range (last below first).
bool HoldsNoCell(const Grid &grid) {
  if (!grid.HoldsCellsOnly())
    return false;
  for (long r = grid.FirstRow(); r <= grid.LastRow(); ++r)
    if (grid.HasRow(r) && grid.Held(r).last >= grid.Held(r).first)
      return false;
  return true;
}

// A wanted or unallocated grid is left untouched with false; one already holding no cell returns
// true unchanged.
bool LeaveUnheld(Grid &grid, bool wanted, DiagnosticsLog &log) {
  if (wanted || !grid.Allocated())
    return false;
  if (HoldsNoCell(grid))
    return true;
  // The value every cell will read: a cell grid's own outside value, else column 0 of a raster
  // grid's first row.
  const double outside = grid.HoldsCellsOnly() ? grid.OutsideValue() : grid[grid.FirstRow()][0];
  // The replacement keeps the row span, last column and table rows but holds no columns (empty
  // span); moving it over the grid releases the old cells.
  Grid unheld(grid.FirstRow(), grid.LastRow(), grid.LastColumn(), grid.TableRows(),
              std::span<const HeldColumns>{}, log);
  unheld.AssignOutside(outside);
  grid = std::move(unheld);
  return true;
}

} // namespace tavro
