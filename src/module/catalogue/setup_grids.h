// The shared grids the set-up provides: the grid list's grids, the raster's
// own derived grids, the decomposition's grids and the land-use parameters.
#pragma once

#include "module/catalogue/grid_entry.h"
#include "raster/parallel/mpi_decomposition.h"

namespace tavro::catalogue {

// --- Set-up: the grid list, the raster's own grids and the decomposition ----
inline constexpr GridEntry kElevationModel{"[elevation_model]", "m", Location::Cell, "set-up"};
inline constexpr GridEntry kZoneGrid{"[zone_grid]", "-", Location::Cell, "set-up"};
inline constexpr GridEntry kSubbasinZones{"zonegrid_soilmodel", "-", Location::Cell, "set-up"};
inline constexpr GridEntry kSlopeAspect{"slope_aspect", "degree", Location::Cell, "set-up"};
inline constexpr GridEntry kSlopeAngle{"slope_angle", "degree", Location::Cell, "set-up"};
inline constexpr GridEntry kSoilTypes{"soil_types", "-", Location::Cell, "set-up"};
inline constexpr GridEntry kLakeCodes{"lake_codes", "-", Location::Cell, "set-up"};
inline constexpr GridEntry kIrrigationCodes{"irrigation_codes", "-", Location::Cell, "set-up"};
inline constexpr GridEntry kMaxPondingStorage{"max_ponding_storage", "mm", Location::Cell,
                                              "set-up"};
// The ponding water on top of the soil, where an outside model provides it.
inline constexpr GridEntry kPondingStorageTop{"ponding_storage_top", "mm", Location::Cell,
                                              "set-up"};
inline constexpr GridEntry kRegressionRegions{"regression_regions", "-", Location::Cell, "set-up"};
inline constexpr GridEntry kRegressionRegions2{"regression_regions2", "-", Location::Cell,
                                               "set-up"};
inline constexpr GridEntry kRegressionRegions3{"regression_regions3", "-", Location::Cell,
                                               "set-up"};
// The weights of each region level, blended across the regions' borders.
inline constexpr GridEntry kRegressionWeights1{"regression_weights1", "-", Location::Cell,
                                               "set-up"};
inline constexpr GridEntry kRegressionWeights2{"regression_weights2", "-", Location::Cell,
                                               "set-up"};
inline constexpr GridEntry kRegressionWeights3{"regression_weights3", "-", Location::Cell,
                                               "set-up"};
inline constexpr GridEntry kRiverLinks{"river_links", "-", Location::Cell, "set-up"};
inline constexpr GridEntry kRiverDepth{"river_depth", "m", Location::Cell, "set-up"};
inline constexpr GridEntry kRiverWidth{"river_width", "m", Location::Cell, "set-up"};
inline constexpr GridEntry kRiverBedLeakance{"kolmation", "1/s", Location::Cell, "set-up"};
inline constexpr GridEntry kFlowTimes{"flow_times", "h", Location::Cell, "set-up"};
inline constexpr GridEntry kCriticalShearStress{"CriticalShearStress", "N/m2", Location::Cell,
                                                "set-up"};
inline constexpr GridEntry kDepositionIndex{"deposition_index", "-", Location::Cell, "set-up"};
// Numbered from 1 by direction: "slidefraction1", ...
inline constexpr GridEntry kSlideFraction{"slidefraction", "-", Location::Cell, "set-up"};
inline constexpr GridEntry kHydrologicResponseUnits{"HydrologicResponseUnits", "-", Location::Cell,
                                                    "set-up"};
inline constexpr GridEntry kMasterHydrologicResponseUnits{"MasterHydrologicResponseUnits", "-",
                                                          Location::Cell, "set-up"};
inline constexpr GridEntry kRelativeCellArea{"RelCellArea", "-", Location::Cell, "set-up"};
inline constexpr GridEntry kCellSizeX{"CellSizeX", "m", Location::Cell, "set-up"};
inline constexpr GridEntry kCellSizeY{"CellSizeY", "m", Location::Cell, "set-up"};
inline constexpr GridEntry kCoordinateX{"CoordX", "m", Location::Cell, "set-up"};
inline constexpr GridEntry kCoordinateY{"CoordY", "m", Location::Cell, "set-up"};
// The decomposition's grids keep the names the raster library gives them.
inline constexpr GridEntry kMpiRegions{kRegionsGridName, "-", Location::Cell, "set-up"};
inline constexpr GridEntry kMpiHelper{kHelperGridName, "-", Location::Cell, "set-up"};
inline constexpr GridEntry kThawCoefficientPermafrost{"ThawCoeffPermaFrost", "-", Location::Cell,
                                                      "set-up"};
inline constexpr GridEntry kPermafrostThawDepth{"PermafrostThawDepth", "m", Location::Cell,
                                                "set-up"};
inline constexpr GridEntry kDebrisOnGlaciers{"debris_on_glaciers", "-", Location::Cell, "set-up"};
// The static glacier fraction, read once from the grid list.
inline constexpr GridEntry kGlacierFraction{"ice_firn", "-", Location::Cell, "set-up"};
// A time-independent scaling of one interpolated variable: the prefix, followed
// by the interpolating module's name.
inline constexpr GridEntry kScalingGrid{"ScalingGrid_", "-", Location::Cell, "set-up"};

// --- Set-up: land-use parameters, one grid per land-use layer ("landuse1", ...)
inline constexpr GridEntry kLanduse{"landuse", "-", Location::Cell, "set-up"};
inline constexpr GridEntry kVegetationCover{"vegetation_coverage_degree", "-", Location::Cell,
                                            "set-up"};
inline constexpr GridEntry kLeafAreaIndex{"leaf_area_index", "m2/m2", Location::Cell, "set-up"};
inline constexpr GridEntry kAlbedo{"albedo", "-", Location::Cell, "set-up"};
inline constexpr GridEntry kSurfaceEvaporationResistance{"SurfaceEvaporationResistance", "s/m",
                                                         Location::Cell, "set-up"};
inline constexpr GridEntry kSurfaceCanopyResistance{"SurfaceCanopyResistance", "s/m",
                                                    Location::Cell, "set-up"};
inline constexpr GridEntry kSurfaceInterceptionResistance{"SurfaceIntercepResistance", "s/m",
                                                          Location::Cell, "set-up"};
inline constexpr GridEntry kRoughnessLength{"RoughnessLength", "m", Location::Cell, "set-up"};
inline constexpr GridEntry kStartDayOfLeafFall{"StartDayOfLeaveFall", "d", Location::Cell,
                                               "set-up"};
inline constexpr GridEntry kRootDepth{"root_depth", "m", Location::Cell, "set-up"};
// Drainage and clay layers of the soil, where the soil section uses them.
inline constexpr GridEntry kDrainageDepth{"drainage_depth", "m", Location::Cell, "set-up"};
inline constexpr GridEntry kDrainageDistance{"drainage_distance", "m", Location::Cell, "set-up"};
inline constexpr GridEntry kClayDepth{"clay_depth", "m", Location::Cell, "set-up"};
// The surface storage that silting-up and surface routing share.
inline constexpr GridEntry kSiltingUpSurfaceStorage{"SurfStorSiltingUp", "mm", Location::Cell,
                                                    "set-up"};
inline constexpr GridEntry kVegetationStart{"VegetationStart", "d", Location::Cell, "set-up"};
inline constexpr GridEntry kVegetationStop{"VegetationStop", "d", Location::Cell, "set-up"};
inline constexpr GridEntry kVegetationDuration{"VegetationDuration", "d", Location::Cell, "set-up"};
// Phenology: the sums that start and end the growing season.
inline constexpr GridEntry kForcingUnitsSum{"SumOfForcingUnits", "-", Location::Cell, "set-up"};
inline constexpr GridEntry kPhenologyStart{"Pheno_start", "d", Location::Cell, "set-up"};
inline constexpr GridEntry kChillingUnitsSum{"SumOfChillingUnits", "-", Location::Cell, "set-up"};
inline constexpr GridEntry kForcingThreshold{"FStar_ForcingThreshold", "-", Location::Cell,
                                             "set-up"};

// --- Set-up: the groundwater module's inputs, numbered by aquifer layer ("gw_k_x_1")
inline constexpr GridEntry kAquiferThickness{"aquifer_thickness_", "m", Location::Cell, "set-up"};
inline constexpr GridEntry kConductivityX{"gw_k_x_", "m/s", Location::Cell, "set-up"};
inline constexpr GridEntry kConductivityY{"gw_k_y_", "m/s", Location::Cell, "set-up"};
inline constexpr GridEntry kStorageCoefficient{"gw_storage_coeff_", "-", Location::Cell, "set-up"};
inline constexpr GridEntry kFixedHead{"gw_boundary_fix_h_", "m", Location::Cell, "set-up"};
inline constexpr GridEntry kFixedInflow{"gw_boundary_fix_q_", "m3/s", Location::Cell, "set-up"};
inline constexpr GridEntry kLeakance{"gw_kolmation_", "1/s", Location::Cell, "set-up"};

} // namespace tavro::catalogue
