// The one WARNING on precipitation a climate scenario took below 0.
#include "meteo/negative_precipitation_watch.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/string_helpers.h"
#include "raster/parallel/collectives.h"

#include <limits>

namespace tavro {

void NegativePrecipitationCell::Note(long row, long column, double value) {
  // Keeps the earliest cell in row-then-column order, so the order in which threads report does
  // not change the result: holding (3,5), a note of (3,7) or (4,1) is dropped, while (2,9)
  // replaces it.
  if (Found && (row > Row || (row == Row && column >= Column)))
    return;
  Found = true;
  Row = row;
  Column = column;
  Value = value;
}

void NegativePrecipitationCell::Merge(const NegativePrecipitationCell &other) {
  if (other.Found)
    Note(other.Row, other.Column, other.Value);
}

void NegativePrecipitationWatch::AgreeAndWarn(DiagnosticsLog &log,
                                              const NegativePrecipitationCell &local, long ncols,
                                              const ModelDate &date, const std::string &section,
                                              int szenMeth) {
  if (!Watching())
    return;
  // The first cell of the raster, whichever process computed it: the
  // WARNING is the same for any process count.
  constexpr long kNone = std::numeric_limits<long>::max();
  // Flattens the cell to a 1-based raster index, so row 2, column 3 of 10 columns gives 13; a
  // process without a cell offers the largest long, which the minimum passes over.
  const long mine = local.Found ? (local.Row - 1) * ncols + local.Column : kNone;
  const long first = AllReduce(mine, Reduction::Min);
  if (first == kNone)
    return;
  // Only the process that holds the agreed cell offers its value, and the others offer 0.0, so the
  // minimum is that value whenever it is not above 0.
  const double value = AllReduce(mine == first ? local.Value : 0.0, Reduction::Min);
  // Set on every process alike, so Watching turns false everywhere at once and the later steps
  // make no collective call.
  warned_ = true;
  // Undoes the flattening: index 13 with 10 columns gives row 2, column 3.
  const long row = (first - 1) / ncols + 1;
  const long column = first - (row - 1) * ncols;
  log.Entry(Concat("WARNING: the climate scenario of [", section, "] (SzenMeth ", szenMeth,
                   ") takes the precipitation below 0: ", InputNumber(value), " at row ", row,
                   ", column ", column, " on ", date.Day, ".", date.Month, ".", date.Year, " ",
                   date.Hour,
                   ". h is the first; precipitation below 0 is no precipitation, so "
                   "every cell the scenario takes below 0 is kept at 0 (SzenMeth 1 adds mm, "
                   "SzenMeth 3 changes by percent)",
                   DiagnosticsLog::EndToken));
}

} // namespace tavro
