// What a model step costs each valid cell in the modules whose work per cell
// is the same everywhere, in the unit of the soil water's counts: one
// iteration of the soil column solver. With the soil's own counts (its
// iterations and a fixed part per call) they form the work per cell by which
// the next run cuts its strips. Counted from the run's switches and the
// modules' global step counts, never timed, so that the grid is the same for
// any decomposition.
//
// The figures come from a profile (perf, one thread) of ten January days on
// the upper Moselle at 500 m: one solver iteration took about 0.8 us; an
// inner step of overland flow 0.1 us per cell, a groundwater sub-step 0.3 us,
// the interpolation of a variable, the land-use parameters and statistics
// and each other module 0.1 to 0.2 us per cell and step.
#pragma once

namespace tavro {

struct ApplicationModules;

namespace cell_work {
inline constexpr double kOverlandInnerStep = 0.12;    // per inner step of overland flow
inline constexpr double kGroundwaterSubstep = 0.4;    // per sub-step of groundwater flow
inline constexpr double kInterpolatedVariable = 0.15; // per meteorological variable and step
inline constexpr double kSetupStep = 0.4;             // land-use parameters and statistics per step
inline constexpr double kModuleStep = 0.1;            // each other active module per step
} // namespace cell_work

// The work of one model step outside the sub-steps: the set-up's part, the
// interpolated variables and every active module of the land surface.
double CellWorkOfStep(const ApplicationModules &modules);

// The work of one sub-step of the lateral modules: overland flow by the inner
// steps it ran, groundwater flow when active.
double CellWorkOfSubstep(const ApplicationModules &modules);

} // namespace tavro
