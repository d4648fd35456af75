// What the soil-water module's column solver keeps for one call: the values
// that every cell shares, one scratch per thread (sized before the loop over
// the cells, so that the loop allocates nothing), and the plain values of one
// cell that the module gathers from its grids for the column kernel.
#pragma once

#include "kernel/fatal_error.h"
#include "kernel/model_date.h"
#include "soil/cell_dumper.h"
#include "soil/column/column_heat.h"
#include "soil/column/column_step.h"
#include "soil/column/column_tracers.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace tavro {

class soil_class;

// The scratch of one thread.
struct ColumnSolverThread {
  ColumnSolverThread(int maxLayers, int landuseLayers, bool heat, int tracerCount, bool dump);

  ColumnWorkspace work;
  std::optional<ColumnHeatWork> heat; // with the heat model
  // With tracers: the tracers of the thread's cell, and the cell that a
  // floating-point report names.
  std::optional<ColumnTracers> tracers;
  long row = 0;
  long column = 0;
  // Dump mode: a snapshot, and the cell's land-use codes and transpiration
  // before the call.
  DumpSnapshot snapshot;
  std::vector<double> landuseCodes;
  std::vector<double> transpiration;
};

// The values that every cell of a call shares.
struct ColumnSolverCall {
  ColumnStepSettings settings;
  const ColumnHeatSettings *heatSettings = nullptr;
  bool heatRuns = false;
  bool coupledRivers = false; // the cells at rivers exchange with them
  bool reports = false;       // this process appends to the report log
  bool dump = false;
  ModelDate date;
  CellDumpContext dumpBase; // dump mode: the call's place and options
  ParallelErrors errors;
  std::mutex reportMutex;
  std::vector<ColumnSolverThread> threads;
};

// A cell's values for the column kernel. The stacks are the cell's columns
// of the module's stacks, which the kernel updates in place; the inputs
// point at the thread's land-use layers and at the river beside them, so a
// cell's values are never copied.
struct ColumnSolverCell {
  ColumnSolverCell() = default;
  ColumnSolverCell(const ColumnSolverCell &) = delete;
  ColumnSolverCell &operator=(const ColumnSolverCell &) = delete;

  const soil_class *soil = nullptr;
  std::size_t soilIndex = 0; // of the soil table
  const ColumnGeometry *geometry = nullptr;
  ColumnCellInputs in;
  ColumnCellState state;
  ColumnStacks stacks;
  RiverCell river;                  // with coupled rivers
  ColumnHeatContext heat;           // with the heat model
  ColumnTracers *tracers = nullptr; // the thread's, with tracers
  CellDumpContext dump;             // dump mode
};

} // namespace tavro
