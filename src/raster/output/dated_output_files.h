// The files an earlier run left in the folders a run writes to, under the
// run's own dated output names (the grids and stacks of every step, day,
// month or year, period sums and means, vegetation-period aggregates) but
// with a date outside the run's period: the run writes none of them again,
// so they stay beside its own files, and whatever reads every dated file of
// the folder takes them for the run's. No MPI.
#pragma once

#include "raster/output/grid_output_names.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavro {

class GridRegistry;

// The days of a run's first and last step (days since 1 January 1970).
struct RunDays {
  long long First = 0;
  long long Last = 0;
  // The run continues the state of the run that ended on the step before
  // its first: that run's files, dated before First, are the series this one
  // goes on with.
  bool Continues = false;
};

enum class StampMatch {
  Other,        // not a file of the pattern
  WithinRun,    // the run writes it again (or may: a period the run reaches)
  ContinuedRun, // dated before the first day of a run that Continues
  OutsideRun
};

// Whether fileName (the file part of a name) is one of the pattern's files,
// and whether its date lies within the run's days. A stamp whose year is
// given modulo 100 lies within them when any year of the run fits it; before
// them when its period ends before the run's first day in the fitting year
// nearest the run's first (up to 50 years before it, 49 after).
StampMatch MatchStamp(const DatedNamePattern &pattern, std::string_view fileName,
                      const RunDays &run);

struct EarlierDatedFiles {
  long Count = 0;
  std::string First;                // the first of them by name, with its folder
  std::vector<std::string> Folders; // the folders that hold them, in registry order
};

// The dated outputs of every registry entry that holds data (names put behind
// outputDirectory), and the files of their folders dated outside the run
// (those of the run it continues left out).
// A folder that cannot be listed holds none.
EarlierDatedFiles FindEarlierDatedFiles(const GridRegistry &registry,
                                        const std::string &outputDirectory, const RunDays &run);

} // namespace tavro
