// The precipitation a climate scenario takes below 0 (an additive scenario
// of -5 mm where -5 percent was meant): such a cell is kept at 0, since
// precipitation below 0 is no precipitation, and the run says so once, with
// the scenario, the first cell in raster order, its date and the value the
// scenario gave it.
#pragma once

#include "kernel/model_date.h"

#include <string>

namespace tavro {

class DiagnosticsLog;

// The first cell of one step (rows, then columns) whose value was kept at 0,
// gathered by each thread and merged after the loop.
struct NegativePrecipitationCell {
  bool Found = false;
  long Row = 0;
  long Column = 0;
  double Value = 0.0; // the scenario's value before it was kept at 0

  void Note(long row, long column, double value);
  void Merge(const NegativePrecipitationCell &other);
};

class NegativePrecipitationWatch {
public:
  // watching: the variable is the precipitation and a scenario applies.
  explicit NegativePrecipitationWatch(bool watching) : watching_(watching) {}

  // Whether the cells of the step are to be noted: until the WARNING is out.
  bool Watching() const { return watching_ && !warned_; }

  // Collective while Watching (a state every process holds alike): agrees
  // on the first cell of the raster (ncols columns a row) that some process
  // kept at 0 in the step of date, and logs the one WARNING naming the
  // section, the scenario method szenMeth, the cell, the date and the value.
  void AgreeAndWarn(DiagnosticsLog &log, const NegativePrecipitationCell &local, long ncols,
                    const ModelDate &date, const std::string &section, int szenMeth);

private:
  bool watching_ = false;
  bool warned_ = false;
};

} // namespace tavro
