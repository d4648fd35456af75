// The potential evapotranspiration step: the step frame (date, progress line,
// day and night of the step, the sunshine memory and the clear-sky geometry,
// the temperature amplitude of the date), the parallel loop over the computed
// cells with the radiation balance and the method of the cell, the copies of
// the spin-up units, the statistics and the grid output.
#include "landsurface/evapotranspiration/penman_monteith.h"
#include "landsurface/evapotranspiration/single_layer_pet.h"
#include "landsurface/evapotranspiration_model.h"
#include "tables/multilayer_landuse.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tavro {
namespace {

namespace et = evapotranspiration;

} // namespace

// FlowControl 0 turns the module off. The order matters: the step tables are reset, the day and
// night split is computed, the step values are worked out, then the cells are looped, the spin-up
// units receive their copies, the statistics are added and the step is closed with output.
void verdunstungsmodellklasse::PotentialEvapotranspiration(long hour, long day, long month,
                                                           long year) {
  if (FlowControl == 0)
    return;
  // The sun's position follows the local time of the data.
  SetActualStep(static_cast<long>(static_cast<double>(hour) + TimeShift), day, month, year);
  LogStepLine("pot. evaptranspir.", hour, day, month, year);
  dayOfYear_ = solar::DayOfYear(day, month);
  // Only the tables that this step fills are reset here: the potential amounts per layer, the soil
  // evaporation, the corrected radiation and the cloudiness.
  for (std::size_t k = 0; k < potentialTranspirationStatistics_.size(); ++k) {
    (*potentialTranspirationStatistics_[k])->ResetStep();
    (*potentialInterceptionStatistics_[k])->ResetStep();
  }
  (*potentialEvaporationStatistics_)->ResetStep();
  (*correctedRadiationStatistics_)->ResetStep();
  (*cloudinessStatistics_)->ResetStep();
  // Runs before BeginPotentialStep, which reads the step's DayFraction and IsNight.
  DaylightFraction();
  const StepValues step = BeginPotentialStep();

  const CellIteration cells(Cells(true));
  const double start = omp_get_wtime();
  // The radiation comes first because both branches use it. The soil evaporation is zeroed before
  // the method runs, since Penman-Monteith adds each layer's soil part to it.
  cells.ForEachCell([&](long row, long column) {
    const radiation::CellRadiation cell = RadiationOfCell(row, column, step);
    (*potentialEvaporation_)[row][column] = 0.0;
    (*realEvaporation_)[row][column] = 0.0;
    (*snowEvaporation_)[row][column] = 0.0;
    if (section_.method == 1)
      PenmanMonteithCell(row, column, cell, step);
    else
      SingleLayerCell(row, column, cell, step);
  });
  const double loopEnd = omp_get_wtime();

  // Grids that CopyMasterResults hands from the computed cells to the other members of their
  // spin-up units; the loop over Cells(true) did not visit those members.
  std::vector<Grid *> copied;
  for (int k = 0; k <= layerCount_; ++k) {
    copied.push_back(potentialTranspiration_[static_cast<std::size_t>(k)]);
    copied.push_back(potentialInterception_[static_cast<std::size_t>(k)]);
  }
  copied.push_back(potentialEvaporation_);
  // A grid left unheld is skipped, because RadiationOfCell did not write it in this step.
  if (correctedRadiationComputed_)
    copied.push_back(correctedRadiation_);
  if (cloudinessComputed_)
    copied.push_back(cloudiness_);
  cells.CopyMasterResults(copied);
  AddPotentialStatistics();
  // ActualHour gets back the step's own hour, without TimeShift, before the step is closed.
  ActualHour = hour;
  EndPotentialStep(hour, day, month, year);
  // The loop time and the serial rest, read through LastPotentialStepTimes.
  stepTimes_ = {loopEnd - start, omp_get_wtime() - loopEnd};
}

verdunstungsmodellklasse::StepValues verdunstungsmodellklasse::BeginPotentialStep() {
  const int method = section_.method;
  StepValues step;
  // Hamon and Haude need no radiation: their steps count as night for it.
  if (method == 2 || method == 4)
    IsNight = 1;
  step.night = IsNight != 0;
  UpdateSunshineMemory();
  // Clear-sky radiation is needed only by methods 1 and 3, only by day, and only when sunshine and
  // radiation are not both measured. Example: method 3 with measured radiation but no sunshine
  // sets clearSky.
  const bool measuredBoth = (inputMask_ & SunshineBit) && (inputMask_ & RadiationBit);
  step.clearSky = (method == 1 || method == 3) && !step.night && !measuredBoth;
  if (step.clearSky) {
    const radiation::ClearSkyStep geometry{
        ActualDay,          ActualMonth, static_cast<double>(ActualHour),
        HoursToIntervalEnd, TimeStep,    DayFraction,
        NightBeforeSunrise};
    clearSky_.Compute(geometry, {Latitude, Longitude, ReferenceMeridian});
    step.transmissivity = radiation::Transmissivity(
        section_.transmissivityMean, section_.transmissivityAmplitude, ActualDay, ActualMonth);
  }
  // The cap is worked out for every method, whether or not the cell uses it.
  step.radiationCap = radiation::RadiationCap(TimeStep, DayFraction);
  const int month = solar::ClampMonth(ActualMonth);
  const int daysInMonth = DaysPerMonth[static_cast<std::size_t>(month)];
  // The amplitude and the annual term are needed only under the same condition in which
  // PenmanMonteithCell shifts the temperatures: method 1 with steps above 720 minutes. Otherwise
  // both stay 0.
  if (method == 1 && TimeStep > 720.0) {
    step.amplitudeOfDate = et::AmplitudeOfDate(section_.amplitudes, ActualDay, month, daysInMonth);
    step.annualTerm = et::AnnualTerm(section_.annualAmplitude, dayOfYear_);
  }
  if (method == 2)
    step.hamonFactor = et::HamonFactorOfDate(section_.pec, ActualDay, month, daysInMonth);
  // Haude takes the month's factor as it stands, while Hamon interpolates its factor over the
  // date.
  if (method == 4)
    step.haudeFactor = section_.fh[static_cast<std::size_t>(month)];
  return step;
}

// BeginStep decides from DayFraction whether the memory is kept, reset or averaged. Only reset and
// averaging touch the grid, and they cover every valid cell so that unit members stay consistent.
void verdunstungsmodellklasse::UpdateSunshineMemory() {
  const radiation::SunshineMemory::Action action = sunshineState_.BeginStep(DayFraction);
  if (action == radiation::SunshineMemory::Action::Keep)
    return;
  Grid &memory = *sunshineMemory_;
  // Every valid cell of the process, spin-up unit members too.
  CellIteration(Cells(false)).ForEachCell([&](long row, long column) {
    double &value = memory[row][column];
    value =
        action == radiation::SunshineMemory::Action::Reset ? 0.0 : sunshineState_.Averaged(value);
  });
}

// A cell counts as open water only when both lake grids exist and both its lake code and its
// ponding are positive.
bool verdunstungsmodellklasse::IsOpenWater(long row, long column) const {
  return lakeCodes_ != nullptr && ponding_ != nullptr && (*lakeCodes_)[row][column] > 0.0 &&
         (*ponding_)[row][column] > 0.0;
}

// At night the cell's radiation comes from the remembered sunshine alone. By day, only the
// measured inputs that are present are passed on, and the remembered value is updated afterwards.
radiation::CellRadiation verdunstungsmodellklasse::RadiationOfCell(long row, long column,
                                                                   const StepValues &step) {
  double &remembered = (*sunshineMemory_)[row][column];
  radiation::CellRadiation cell;
  if (step.night) {
    cell = radiation::CellRadiationOfNight(remembered);
  } else {
    radiation::CellRadiationInput in;
    if (inputMask_ & SunshineBit)
      in.sunshine = (*sunshine_)[row][column];
    if (inputMask_ & RadiationBit)
      in.radiation = (*radiation_)[row][column];
    if (radiationCorrection_ != nullptr)
      in.correction = (*radiationCorrection_)[row][column];
    if (step.clearSky) {
      // Measured air pressure is used when present; otherwise it is derived from the elevation and
      // the day temperature.
      const double pressure =
          (inputMask_ & AirPressureBit)
              ? (*airPressure_)[row][column]
              : et::BarometricPressure((*elevation_)[row][column], (*dayTemperature_)[row][column]);
      in.clearSky = clearSky_.ClearSkyRadiation(step.transmissivity, pressure);
    }
    in.cap = step.radiationCap;
    if (IsOpenWater(row, column))
      in.albedo = lake_.albedo;
    else if (albedo_ != nullptr)
      in.albedo = (*albedo_)[row][column];
    cell = radiation::CellRadiationOfDay(section_.radiation, in);
    // Later modules of the step see the measured radiation corrected for exposure.
    if (in.radiation && in.correction)
      (*radiation_)[row][column] = cell.correctedInput;
    // The memory is updated by day only; night steps read it without changing it.
    remembered = sunshineState_.Remember(remembered, cell.sunshine);
  }
  // Grids left unheld are not written.
  if (correctedRadiationComputed_)
    (*correctedRadiation_)[row][column] = cell.global;
  if (cloudinessComputed_)
    (*cloudiness_)[row][column] = cell.cloudiness;
  return cell;
}

// Computes the night part and then the day part, for each layer from the top down, and sums them.
// Layer 0 receives the sum of the layers' transpiration plus the soil evaporation.
void verdunstungsmodellklasse::PenmanMonteithCell(long row, long column,
                                                  const radiation::CellRadiation &radiation,
                                                  const StepValues &step) {
  const double elevation = (*elevation_)[row][column];
  if (TimeStep > 720.0) {
    // Long steps: the day warms and the night cools by the amplitude of the date.
    const et::TemperatureShift shift =
        et::DayNightShift(radiation.relative, step.amplitudeOfDate, elevation,
                          section_.amplitudeScale, section_.amplitudeFractionDay, step.annualTerm);
    (*dayTemperature_)[row][column] += shift.dayRise;
    (*nightTemperature_)[row][column] -= shift.nightFall;
  }
  // A part whose fraction is below kSmallestPart is skipped; for example, a step wholly in
  // darkness runs only the night part.
  const bool dayRuns = DayFraction >= et::kSmallestPart;
  const bool nightRuns = NightFraction >= et::kSmallestPart;

  // The air and the energy of the top layer in each part.
  struct Part {
    bool runs = false;
    et::StepPart part = et::StepPart::Night;
    double fraction = 0.0;
    et::LayerWeather air;
    double energy = 0.0;
  };
  std::array<Part, 2> parts;
  parts[0] = {nightRuns, et::StepPart::Night, NightFraction, {}, 0.0};
  parts[1] = {dayRuns, et::StepPart::Day, DayFraction, {}, 0.0};
  for (Part &p : parts) {
    if (!p.runs)
      continue;
    const double t = p.part == et::StepPart::Day ? (*dayTemperature_)[row][column]
                                                 : (*nightTemperature_)[row][column];
    p.air.temperature = t;
    // Pressure comes from measurement or from the elevation and this part's temperature. Vapour
    // pressure comes from measurement or from humidity times saturation at that temperature, e.g.
    // 0.6 × 20 = 12.
    p.air.pressure = (inputMask_ & AirPressureBit) ? (*airPressure_)[row][column]
                                                   : et::BarometricPressure(elevation, t);
    p.air.vapourPressure = (inputMask_ & VapourPressureBit)
                               ? (*vapourPressure_)[row][column]
                               : (*humidity_)[row][column] * et::SaturationVapourPressure(t);
    p.air.wind = (*wind_)[row][column];
    // With net radiation as input, only the part that NetRadiationPart chooses from DayFraction
    // gets the measured energy, and the other part gets 0. Without it, the long-wave loss is
    // weighted by the part's fraction, and the day also gains the net shortwave radiation.
    if (netRadiation_) {
      p.energy = p.part == et::NetRadiationPart(DayFraction)
                     ? et::AvailableEnergyFromNetRadiation((*radiation_)[row][column], t)
                     : 0.0;
    } else {
      const double loss = et::LongWaveLoss(p.air.vapourPressure, section_.radiation.c[0],
                                           radiation.sunshine, p.fraction, TimeStep, t);
      p.energy = p.part == et::StepPart::Day
                     ? et::AvailableEnergyOfDay(radiation.netShortwave, loss, t)
                     : et::AvailableEnergyOfNight(loss, t);
    }
  }

  // The multilayer type of the cell gives the light extinction and the
  // resistance increase per leaf area above a layer.
  double extinction = multilayer::DefaultExtinction;
  double resistancePerLeafArea = multilayer::DefaultLaiScale;
  // A type outside 1 to Count keeps the defaults; a type inside that range is rounded to pick its
  // record.
  if (layerCount_ > 1 && MultilayerTable != nullptr) {
    const double type = (*landuse_[0])[row][column];
    if (type >= 1.0 && type <= static_cast<double>(MultilayerTable->Count())) {
      const multilayer_landuse_class &record =
          (*MultilayerTable)[static_cast<std::size_t>(std::lround(type))];
      extinction = record.k_extinct;
      resistancePerLeafArea = record.LAI_scale;
    }
  }
  // The lowest layer with a land use stands on the soil; the highest one
  // takes the energy and sets the aerodynamic resistance of the canopy.
  int lowest = 0;
  // Searches from the highest index down and stops at the first layer with a land use, so lowest
  // is the largest index present, or 0 when the cell has none.
  for (int k = layerCount_; k >= 1 && lowest == 0; --k)
    if ((*landuse_[static_cast<std::size_t>(k)])[row][column] > NoData)
      lowest = k;

  double &total = (*potentialTranspiration_[0])[row][column];
  double &totalInterception = (*potentialInterception_[0])[row][column];
  double &soil = (*potentialEvaporation_)[row][column];
  total = 0.0;
  totalInterception = 0.0;
  (*realTranspiration_[0])[row][column] = 0.0;
  et::LayerCarry carry;
  // The first layer that has a land use runs as layer 1, whatever its index is. carry collects the
  // leaf area of the layers above the current one.
  bool top = true;
  for (int k = 1; k <= layerCount_; ++k) {
    const auto i = static_cast<std::size_t>(k);
    double &transpiration = (*potentialTranspiration_[i])[row][column];
    double &interception = (*potentialInterception_[i])[row][column];
    (*realTranspiration_[i])[row][column] = 0.0;
    // A layer without land use gets zeros and changes neither carry nor top.
    if (!((*landuse_[i])[row][column] > NoData)) {
      transpiration = 0.0;
      interception = 0.0;
      continue;
    }
    et::LayerVegetation vegetation;
    vegetation.leafAreaIndex = (*leafAreaIndex_[i])[row][column];
    vegetation.vegetationCover = (*vegetationCover_[i])[row][column];
    vegetation.canopyResistance = (*canopyResistance_[i])[row][column];
    vegetation.interceptionResistance = (*interceptionResistance_[i])[row][column];
    vegetation.roughnessLength = (*roughnessLength_[i])[row][column];
    vegetation.soilResistance = (*soilResistance_)[row][column];
    vegetation.extinction = extinction;
    vegetation.resistancePerLeafArea = resistancePerLeafArea;
    vegetation.lowest = k == lowest;
    // The leaf area is taken before any open-water replacement, so carry keeps the vegetation's
    // own value.
    const double leafArea = vegetation.leafAreaIndex;
    if (vegetation.lowest && IsOpenWater(row, column))
      vegetation = et::OpenWaterVegetation(vegetation, lake_.roughnessLength);

    et::LayerRates sum;
    for (const Part &p : parts) {
      if (!p.runs)
        continue;
      const et::LayerStep layerStep{top ? 1 : k, p.part, p.fraction, TimeStep, p.energy};
      const et::LayerRates rates = et::PenmanMonteithLayer(layerStep, p.air, vegetation, carry);
      sum.transpiration += rates.transpiration;
      sum.interceptionEvaporation += rates.interceptionEvaporation;
      sum.soilEvaporation += rates.soilEvaporation;
    }
    // Layer values are clipped at 0, but the soil part is added unclipped. Example: layers 1.2 and
    // 0.5 with soil 0.3 give a total of 2.0, while the interception total leaves the soil out.
    transpiration = std::max(0.0, sum.transpiration);
    interception = std::max(0.0, sum.interceptionEvaporation);
    soil += sum.soilEvaporation;
    total += transpiration;
    totalInterception += interception;
    carry.leafAreaAbove += leafArea;
    top = false;
  }
  total += soil;
}

// Methods 2 to 4 give one amount for the cell and write it to layers 0 and 1, as both
// transpiration and interception; the soil evaporation keeps the 0 set in the loop. Any other
// method leaves the amount at 0.
void verdunstungsmodellklasse::SingleLayerCell(long row, long column,
                                               const radiation::CellRadiation &radiation,
                                               const StepValues &step) {
  const double t = (*dayTemperature_)[row][column];
  double amount = 0.0;
  switch (section_.method) {
  case 2:
    amount = et::HamonOfStep(t, step.hamonFactor, DayFraction, TimeStep);
    break;
  case 3: {
    const double albedo = IsOpenWater(row, column) ? lake_.albedo : (*albedo_)[row][column];
    amount = et::WendlingOfStep(radiation.global, albedo, section_.coastFactor, t, TimeStep);
    break;
  }
  case 4: {
    // The deficit comes from humidity when it is available; otherwise it comes from vapour
    // pressure against Haude's own saturation value.
    const double deficit =
        (inputMask_ & HumidityBit)
            ? et::HaudeDeficitFromHumidity((*humidity_)[row][column])
            : et::HaudeDeficitFromVapourPressure((*vapourPressure_)[row][column],
                                                 et::HaudeSaturationVapourPressure(t));
    amount = et::HaudeOfStep(t, deficit, step.haudeFactor, TimeStep);
    break;
  }
  default:
    break;
  }
  // Only indices 0 and 1 are written, because the section check allows methods 2 to 4 only with
  // one layer.
  for (std::size_t k = 0; k <= 1; ++k) {
    (*potentialTranspiration_[k])[row][column] = amount;
    (*potentialInterception_[k])[row][column] = amount;
    (*realTranspiration_[k])[row][column] = 0.0;
  }
}

// Only active tables get a job. The layer tables are filled only under method 1. A cell without
// land use adds 0 with weight 1, so it still counts in its zone.
void verdunstungsmodellklasse::AddPotentialStatistics() {
  // One job per table: its grid, and for a layer the land use without which
  // the layer counts 0.
  struct Job {
    ModuleStatistic *table;
    const Grid *values;
    const Grid *landuse;
  };
  std::vector<Job> jobs;
  const auto add = [&](std::unique_ptr<ModuleStatistic> &table, const Grid *values,
                       const Grid *landuse) {
    if ((*table)->Active())
      jobs.push_back({table.get(), values, landuse});
  };
  if (section_.method == 1)
    for (int k = 1; k <= layerCount_; ++k) {
      const auto i = static_cast<std::size_t>(k);
      add(potentialTranspirationStatistics_[i], potentialTranspiration_[i], landuse_[i]);
      add(potentialInterceptionStatistics_[i], potentialInterception_[i], landuse_[i]);
    }
  add(potentialTranspirationStatistics_[0], potentialTranspiration_[0], nullptr);
  add(potentialInterceptionStatistics_[0], potentialInterception_[0], nullptr);
  add(potentialEvaporationStatistics_, potentialEvaporation_, nullptr);
  add(correctedRadiationStatistics_, correctedRadiation_, nullptr);
  add(cloudinessStatistics_, cloudiness_, nullptr);

  ForEachTableJob(jobs.size(), [&](std::size_t j) {
    const Job &job = jobs[j];
    zonalstatistic &table = **job.table;
    for (const StatisticsCell &cell : statisticsCells_) {
      const bool counts = job.landuse == nullptr || (*job.landuse)[cell.row][cell.column] > NoData;
      table.AddValue(cell.row, cell.column, cell.zone,
                     counts ? (*job.values)[cell.row][cell.column] : 0.0, 1.0);
    }
  });
}

// Every layer's tables are closed and their grids written, even when a method other than 1 added
// no values to the layer tables. The corrected radiation and the cloudiness get statistics here
// but no grid output.
void verdunstungsmodellklasse::EndPotentialStep(long hour, long day, long month, long year) {
  for (int k = 0; k <= layerCount_; ++k) {
    const auto i = static_cast<std::size_t>(k);
    (*potentialTranspirationStatistics_[i])->EndOfStep(year, month, day, hour, 1);
    (*potentialInterceptionStatistics_[i])->EndOfStep(year, month, day, hour, 1);
    WriteGridOutput(indexes_.potentialTranspiration[i]);
    WriteGridOutput(indexes_.potentialInterception[i]);
  }
  (*potentialEvaporationStatistics_)->EndOfStep(year, month, day, hour, 1);
  WriteGridOutput(indexes_.potentialEvaporation);
  (*correctedRadiationStatistics_)->EndOfStep(year, month, day, hour, 1);
  (*cloudinessStatistics_)->EndOfStep(year, month, day, hour, 1);
}

} // namespace tavro
