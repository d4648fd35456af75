// The names of the per-tracer grids that modules share. They are built at run
// time from the tracer's number and the name of the module that holds them;
// their fixed parts are written here only.
#pragma once

#include "raster/output/output_file_collisions.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavro::catalogue {

// Modules whose tracer grids other modules look up, by the name the grids
// carry.
inline constexpr std::string_view kTracersOfSoil = "unsatzon_model";
inline constexpr std::string_view kTracersOfInterception = "interception_model";
inline constexpr std::string_view kTracersOfSnow = "snow_model";
inline constexpr std::string_view kTracersOfIrrigation = "irrigation";
inline constexpr std::string_view kTracersOfInput = "input";
inline constexpr std::string_view kTracersOfSiltingUp = "SiltingUpModel";
inline constexpr std::string_view kTracersOfUpperAquifer = "layer_1_groundwater_flow";
inline constexpr std::string_view kTracersOfSurfaceRouting = "SurfaceRoutingModel";

// "concstor_tracer_<tracer>_<module>": the tracer stored in the module's cells.
std::string TracerStorageName(int tracer, std::string_view module);
// "concflux_tracer_<tracer>_<module>": the tracer the module passes on.
std::string TracerFluxName(int tracer, std::string_view module);
// "_CONC_QD_<tracer>_" and "_CONC_QI_<tracer>_": the tracer in the soil's
// direct runoff and interflow.
std::string TracerDirectRunoffName(int tracer);
std::string TracerInterflowName(int tracer);

// The grids of tracers 1..tracers that carry one file name on purpose: the
// silting-up storage that surface routing makes itself when the silting-up
// module is off takes the file of the routing's own concentration grid of
// the tracer, so that a continued run finds it there.
std::vector<SharedGridFile> TracerGridsSharingAFile(int tracers);

} // namespace tavro::catalogue
