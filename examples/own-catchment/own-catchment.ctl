# A catchment of one's own: the control file of docs/own-catchment.md, set for
# its walk-through (a made-up catchment of 6 x 5 cells of 500 m in two
# subbasins, 1 to 10 January 2020, two stations). The lines to change for
# another catchment say "SET". Modules on: temperature (nearest station with a
# lapse rate) and precipitation (inverse distance) from station files, Hamon's
# potential evapotranspiration, degree-day snow, interception, soil water by
# the Richards equation with flow-time zones and two linear storages per
# subbasin, and the routing through the channels of the routing descriptions.
# Off: surface routing, groundwater, soil heat, irrigation, silting-up,
# tracers (examples/upper-moselle/upper-moselle.ctl.in runs surface routing
# and groundwater; examples/example.ctl every module). Every file name is
# relative to the folder the model runs in. The routing descriptions (TG and
# OL lines) are not here: catchment_grids.py writes them into routing.txt, and
#     cat own-catchment.ctl routing.txt > my.ctl
# puts them at the end of [routing_model], the last section of this file.

[output_interval]
1 hour divisor: a progress line every step
1 warnings of the interpolation
0 further switch
1440 SET minutes from the time stamp of the data to the end of the step (1440: daily data)
WriteAsciiGrids = 1
WriteDoubleGrids = 0

[output_list]
1
1 the subbasins of the tables with statcodes 5000 to 6999: a count, then a code a line

[coordinates]
48.4 SET geographic latitude of the catchment's centre (degrees north)
6.3 SET geographic longitude (degrees east)
15 SET reference meridian of the data's time (15: central European time)
0 time shift of data time to local time

[meteo_data_count]
2

[meteo_names]
temperature
precipitation

[zone_grid]
zone.asc

[elevation_model]
elevation.asc

[standard_grids]
6 number of standard grids
elevation.asc terrain_height fillcode = 0
landuse.asc landuse readcode = 0 defaultValue = 1 fillcode = 0
soil_types.asc soil_types readcode = 0 defaultValue = 1 fillcode = 0
zone.asc zonegrid_soilmodel fillcode = 0
albedo.asc albedo readcode = 0 defaultValue = 0.2 fillcode = 0
flow_times.asc flow_times fillcode = 0

[variable_grids]
0 number of variable grids

[model_time]
0 starting hour
1 SET starting day
1 SET starting month
2020 SET starting year
0 end hour
10 SET end day
1 SET end month
2020 SET end year

[landuse_table]
1 land-use types: the codes of landuse.asc (readcode 0 above: code 1 on every cell)
1 grassland { method = VariableDayCount; RootDist = 1.0; TReduWet = 0.95; HReduDry = 4.5; JulDays = 15 46 74 105 135 166 196 227 258 288 319 349; Albedo = 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2; rsc = 60 60 60 60 60 60 60 60 60 60 60 60; LAI = 1 1 1.5 2 3 3 3 3 2.5 2 1 1; Z0 = 0.05 0.05 0.05 0.05 0.05 0.05 0.05 0.05 0.05 0.05 0.05 0.05; VCF = 0.4 0.4 0.5 0.6 0.8 0.8 0.8 0.8 0.7 0.6 0.4 0.4; RootDepth = 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5; AltDep = 0 0 0 0 0 0 0 0 0 0 0 0; SR_cultivation = other; SR_K_ST = 4.2; }

[soil_table]
1 soil types: the codes of soil_types.asc (readcode 0 above: code 1 on every cell); loam of Carsel and Parrish (1988), ten layers of 0.15 m, all of one ksat, so no layer gives interflow (a layer gives it only where it conducts better than the layer below: k_recession = 0.5; halves ksat per metre of depth)
1 loam { method = MultipleHorizons; layers = 10; thickness = 0.15; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56; ksat = 2.89e-6; GrainSizeDist = 0.4 0.4 0.2 0 0 0 0; }

[irrigation]
0 flow control parameter (0: no irrigation)
1440 time interval in minutes

[radiation_correction]
0 flow control parameter (0: off)
1440 time interval in minutes

[region_transition_distance]
0 width in m of the band in which the regions' values blend (no regions)

[temperature]
12 interpolation method (the nearest station, Thiessen, with an elevation lapse rate)
temperature.dat AdditionalColumns=0 station data file
-0.0065 lapse rate (K/m)
temperature.asc result grid
0 grid write code
1.0 scaling factor
temperature.stat 2001 statistics file and code: every subbasin and the areal mean, every step
9999 nodata value (station values below -9999 count as missing)
2 idw-weight
0.5 fraction of idw (method 3 only)
100000 maximum distance (m)
0 slope of the main axis of the anisotropy ellipse (degrees)
1 anisotropy b/a
-60 lower limit of results
-60 lower replacement
60 upper limit of results
60 upper replacement
0 SzenUse

[precipitation]
1 interpolation method (inverse distance)
precipitation.dat AdditionalColumns=0 station data file
regression.dat regression file (not used by idw)
precipitation.asc result grid
20 grid write code (20: the sum of each year, precipitation_YY00.sum)
1.0 scaling factor
precipitation.stat 2001 statistics file and code: every subbasin and the areal mean, every step
9999 nodata value (station values below -9999 count as missing)
2 idw-weight
0.5 fraction of idw (method 3 only)
100000 maximum distance (m)
0 slope of the main axis of the anisotropy ellipse (degrees)
1 anisotropy b/a
0 lower limit of results
0 lower replacement
500 upper limit of results
500 upper replacement
0 SzenUse

[substance_transport]
0 number of tracers

[precipitation_correction]
0 do_it: the station values are used as they are
1.0 threshold temperature (deg C, unused)
1.0 constant for rain (unused)
0.0 slope for rain (unused)
1.0 constant for snow (unused)
0.0 slope for snow (unused)

[RegionalSuperposition]
0 flow control parameter
1440 time interval in minutes

[evapotranspiration]
1 flow control parameter
1440 time interval in minutes
2 Methode fuer evapotranspiration (2: Hamon, temperature and day length only)
1 1 1 1 1 1 1 1 1 1 1 1
0.22 0.22 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.22 0.22
1.0 fk - Coastfactor (WENDLING); the first row above holds Hamon's monthly factors, the second Haude's (unused)
etp.asc Name of the ETP-Grids
0 Writegrid ETP
etp.stat 2001 Name of ETP-stat.file: every subbasin and the areal mean, every step
etr.asc Name of the ETR-Grids: real evapotranspiration
20 Writegrid ETR (20: the sum of each year, etr_YY00.sum)
etr.stat 2001 Name of the ETR-stat.file
evap.asc Name of the evaporation_potential-grid (soil surface)
0 Writegrid EVAP
evap.stat 0 Name of the evaporation_potential-stat.files
evar.asc Name of the evaporation_real grid
0 Writegrid evaporation real
evar.stat 0 Name of the evaporation_real-stat.files
snowevap.asc Name of the snow evaporation grid
0 Writegrid snow evaporation
snowevap.stat 0 Name of the snow evaporation stat.file
eip.asc Name of the EIP-Grids: potential evaporation of intercepted water
0 Writegrid EIP
eip.stat 0 Name of EIP-stat.file
rgex.stat 0 Name of the RGEX-stat.file
0.25 0.75 0 0 relative global radiation from relative sunshine: c0 (diffuse share) to c3
0.072 -0.808 1.749 -0.239 relative sunshine from relative global radiation: CS[0] to CS[3]
0.75 0.05 transmissivity of the clear sky: mean and seasonal amplitude
1000 elevation scale of the day-night temperature amplitude (m)
7 8 9 10 11 11 11 11 10 9 8 7 day-night temperature amplitude, January to December (K)
0.6 0.1 share of the amplitude by day and its annual variation
cloudiness.stat 0 cloudiness statistics and code (0: none)

[snow_model]
1 flow control parameter
1440 time interval in minutes
1 method: temperature index (degree-day factor C0)
1.0 transzone: half width of the rain/snow transition (deg C)
0.5 T0R: rain/snow threshold (deg C)
0.0 T0: melt threshold (deg C)
0.1 CWH: water holding capacity of the snow pack
0.05 CRFR: refreezing coefficient (methods 3 and 4)
3.0 C0: degree-day factor (mm per deg C and day)
2.0 C1: temperature-wind factor (methods 2 to 4)
0.5 C2: wind part of that factor
0.01 z0
1.0 RMFMIN: seasonal melt factor, minimum
1.0 RMFMAX: seasonal melt factor, maximum
0.45 ALBsnow_min: albedo of old snow
0.90 ALBsnow_max: albedo of fresh snow
rain.asc rain grid
0 its writecode
p_rain.stat 0 rain statistics and code
snow.asc snowfall grid
0 its writecode
p_snow.stat 0 snowfall statistics
snow_days.asc grid of the days with a snow cover
0 its writecode
snow_days.stat 0 statistics of the snow days
snow_age.asc snow age grid
0 its writecode
snow_age.stat 0 snow age statistics (none)
albedo.stat 0 albedo statistics
snow_outflow.asc grid of the water leaving the snow cover
0 its writecode
snow_outflow.stat 0 its statistics
snow_melt.asc grid of the melt water leaving the snow cover
0 its writecode
snow_melt.stat 0 its statistics
snow_solid.asc solid store of the snow pack
0 its writecode
snow_liquid.asc liquid store of the snow pack
0 its writecode
snow_storage.stat 2001 statistics of the snow water equivalent (mm)
snow_total.asc snow water equivalent
0 its writecode
0 readgrid: 1 reads the stores from the grids above, 0 starts without snow

[interception_model]
1 flow control parameter
1440 time interval in minutes
1 method for interception (1: after snow, evaporating at the potential transpiration)
throughfall.asc name outflow grid
0 write code outflow grid
throughfall.stat 0 name outflow statistics file
interception_evaporation.asc name potential interception evaporation grid
0 write code potential interception evaporation grid
interception_evaporation.stat 0 name potential interception statistics file
interception_storage.asc name interception storage grid
0 write code interception storage grid
interception_storage.stat 2001 name interception storage statistics file
0.2 parameter interception storage maximum water layer thickness (mm per unit of LAI)
0 readgrid parameter (0: the stores start empty)

[SiltingUpModel]
0 flow control parameter
1440 time interval in minutes

[unsatzon_model]
1 flow control parameter
1440 time interval in minutes
3 methode: finite differences with as many internal steps as the fastest layer needs
0 surface water interaction (0: none)
0 pond_use (0: no ponding)
0 drainage_use (0: no tile drains)
0 clay_use (0: no clay layer)
1e-8 saturated conductivity of a clay layer (m/s; not used here)
2 ini_gw_level: the water table at the start (2: the lower half of each column saturated)
soil_qdrain.stat 0 QDRAIN statistics table and its code (0: none)
groundwater_distance.stat 0 GWSTAND statistics table and its code (0: none)
groundwater_recharge.stat 2001 GWN statistics table and its code
soil_moisture_root_zone.stat 0 SB_1 statistics table and its code (0: none)
soil_moisture_profile.stat 2001 SB_2 statistics table and its code
root_depth.stat 0 ROOT statistics table and its code (0: none)
infiltration_excess.stat 0 INFEX statistics table and its code (0: none)
ponding.stat 0 POND statistics table and its code (0: none)
direct_runoff.stat 2001 QD statistics table and its code: every subbasin and the areal mean, every step
interflow.stat 2001 QI statistics table and its code
baseflow.stat 2001 QB statistics table and its code
total_runoff.stat 2001 Qg statistics table and its code
river_infiltration.stat 0 GWIN statistics table and its code (0: none)
river_exfiltration.stat 0 GWEX statistics table and its code (0: none)
macropore_infiltration.stat 0 MACRO statistics table and its code (0: none)
total_infiltration.stat 0 INFILT statistics table and its code (0: none)
soil_moisture_root_zone.asc SB05 grid or stack file
0 its writecode (0: not written)
soil_moisture_profile.asc SB1_ grid or stack file
0 its writecode
root_depth.asc WURZ grid or stack file
0 its writecode
theta.stack Theta grid or stack file
0 its writecode
hydraulic_heads.stack hh grid or stack file
0 its writecode
geodetic_heads.stack hgeo grid or stack file
0 its writecode
q_down.stack q_unten grid or stack file
0 its writecode
groundwater_distance.asc GWSTAND grid or stack file
0 its writecode
theta_in_groundwater_level.asc GWtheta grid or stack file
0 its writecode
groundwater_recharge.asc GWN grid or stack file
0 its writecode
groundwater_level.asc GWLEVEL grid or stack file
0 its writecode
drainage_flow.asc QDRAIN grid or stack file
0 its writecode
infiltration_saturation.asc Satt grid or stack file
0 its writecode
infiltration_excess.asc INFEX grid or stack file
0 its writecode
direct_runoff.asc QD grid or stack file
20 its writecode (20: the sum of each year, direct_runoff_YY00.sum)
interflow.asc QI grid or stack file
20 its writecode
baseflow.asc DELTAGW grid or stack file
20 its writecode
river_infiltration.asc GWIN grid or stack file
0 its writecode
river_exfiltration.asc GWEX grid or stack file
0 its writecode
ponding.asc POND grid or stack file
0 its writecode
capillary_uprise.asc GWN-Uprise grid or stack file
0 its writecode
percolation.asc GWN-PERCOL grid or stack file
0 its writecode
macropore_infiltration.asc MACROPORE grid or stack file
0 its writecode
irrigation.asc IRRIG grid or stack file
0 its writecode
5 4 SET control point: row and column (from 1, rows from the north) of a catchment cell
soil_q_bottom.txt control point: flux across the bottom of every layer
soil_theta.txt control point: water content of every layer
soil_hydraulic_heads.txt control point: hydraulic head of every layer
soil_other_data.txt control point: runoff components and vegetation
soil_etr.txt control point: evaporation and transpiration of every layer
soil_interflow.txt control point: interflow of every layer
1 2 SET subbasin codes, ascending up to the largest; each row below holds one value per code
12 12 kelsqd: storage constant of direct runoff (h)
120 120 kelsqi: storage constant of interflow (h); no effect while the soil gives no interflow, as this template's soil of one ksat (a layer gives interflow only where it conducts better than the layer below)
1.0 1.0 channel network density (scales the interflow of every layer; no effect without interflow, as kelsqi)
0.5 0.5 kelsqlat: recession of the baseflow with the depth of the water table (m)
2 2 QB-Red.Faktor: largest baseflow (mm per day)
0 0 surface-runoff share of snowmelt
0 readgrids (0: the initial state is computed from ini_gw_level)
soil_state.txt state file (each process appends _<rank>)
900 minimum dynamic time step in seconds
substeps.stat 0 SUBSTEPS statistics table and its code (0: none)
number_of_substeps.asc SUBSTEPS grid
0 its writecode

[heat_transfer]
0 heat transfer model off

[SurfaceRoutingModel]
0 flow control parameter (off)
1440 time interval in minutes

[groundwater_flow]
0 flow control parameter (off)
1440 time interval in minutes

[special_output]
0 flow control parameter (no point series)
1440 time interval in minutes

[routing_model]
1 flow control parameter
1440 time interval in minutes
1 5000 40 1 min. and max. specific discharge (l/s/km2), table intervals, time sub-intervals
discharge.stat 2001 routed discharge table and its code (2001: every subbasin, every step)
observed.dat observed discharge at the outlet gauge (none: the run goes on without the comparison)
1 number of column descriptors (subbasin code and column of observed.dat)
2 1 SET the outlet's subbasin (the largest code) in the first value column of observed.dat
0 steps before the goodness of fit starts
