// The shared grids that the modules of the lateral library (src/lateral/)
// write, each entry naming the module that writes it as its producer (the
// groundwater's numbered by aquifer layer).
#pragma once

#include "module/catalogue/grid_entry.h"

namespace tavro::catalogue {

// --- Surface routing ---------------------------------------------------------------
// Computed by the surface routing when the grid list brings none (then the
// set-up registers it).
inline constexpr GridEntry kPlanCurvature{"Plancurvature", "1/m", Location::Cell,
                                          "SurfaceRoutingModel"};
inline constexpr GridEntry kSurfaceRoutingTotalInput{"SurfaceRoutingTotalInput", "mm",
                                                     Location::Cell, "SurfaceRoutingModel"};
inline constexpr GridEntry kSurfaceRoutingWeights{"SurfaceRoutingWeights", "-", Location::Layer,
                                                  "SurfaceRoutingModel"};
inline constexpr GridEntry kSurfaceRoutingVelocity{"SurfaceRoutingVelocity", "m/s", Location::Layer,
                                                   "SurfaceRoutingModel"};
inline constexpr GridEntry kSurfaceRoutingFluxes{"SurfaceRoutingFluxes", "m3/s", Location::Layer,
                                                 "SurfaceRoutingModel"};
inline constexpr GridEntry kSurfaceRoutingInflow{"SurfaceRoutingQIn", "m3/s", Location::Cell,
                                                 "SurfaceRoutingModel"};
inline constexpr GridEntry kSurfaceRoutingOutflow{"SurfaceRoutingQOut", "m3/s", Location::Cell,
                                                  "SurfaceRoutingModel"};

// --- Groundwater flow ---------------------------------------------------------------
inline constexpr GridEntry kGroundwaterHead{"gw_head_", "m", Location::Cell, "groundwater_flow"};
inline constexpr GridEntry kGroundwaterHeadOld{"gw_head_old_", "m", Location::Cell,
                                               "groundwater_flow"};
inline constexpr GridEntry kGroundwaterHeadOlder{"gw_head_old_old_", "m", Location::Cell,
                                                 "groundwater_flow"};
inline constexpr GridEntry kTransmissivityX{"gw_transmissivity_x_", "m2/s", Location::Cell,
                                            "groundwater_flow"};
inline constexpr GridEntry kTransmissivityY{"gw_transmissivity_y_", "m2/s", Location::Cell,
                                            "groundwater_flow"};
inline constexpr GridEntry kGroundwaterFlowX{"gw_flow_x_", "m3/s", Location::Cell,
                                             "groundwater_flow"};
inline constexpr GridEntry kGroundwaterFlowY{"gw_flow_y_", "m3/s", Location::Cell,
                                             "groundwater_flow"};
inline constexpr GridEntry kGroundwaterBalance{"gw_balance", "m3/s", Location::Cell,
                                               "groundwater_flow"};
inline constexpr GridEntry kGroundwaterLeakage{"gw_leakage_", "m3/s", Location::Cell,
                                               "groundwater_flow"};
inline constexpr GridEntry kAquiferUpperLimit{"aquifer_upper_limit", "m", Location::Cell,
                                              "groundwater_flow"};
// The tracers' concentrations in the aquifer layers: one grid per tracer and
// layer, "concstor_tracer_<t>_layer_<k>_groundwater_flow" (tracer_grid_names.h);
// the mixing reads an upstream neighbour's.
inline constexpr GridEntry kGroundwaterTracerConcentration{"concstor_tracer", "-", Location::Layer,
                                                           "groundwater_flow"};

} // namespace tavro::catalogue
