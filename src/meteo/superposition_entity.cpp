// One regional superposition entity: set-up with its checks, the step, the
// output and the release.
#include "meteo/superposition_entity.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "meteo/regional_superposition.h"
#include "meteo/statistics_zones.h"
#include "meteo/superposition/region_blend.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/module_construction.h"
#include "raster/parallel/cell_iteration.h"

#include <cmath>
#include <span>

namespace tavro {
namespace {

constexpr std::array<const catalogue::GridEntry *, 3> kRegionGrids{&catalogue::kRegressionRegions,
                                                                   &catalogue::kRegressionRegions2,
                                                                   &catalogue::kRegressionRegions3};
constexpr std::array<const catalogue::GridEntry *, 3> kWeightGrids{&catalogue::kRegressionWeights1,
                                                                   &catalogue::kRegressionWeights2,
                                                                   &catalogue::kRegressionWeights3};

} // namespace

// The steps depend on one another in this order: the name is taken before parsing so a syntax
// error can name the entity, TakeInputs needs regionCount_, CheckWeightSums needs the inputs, and
// the output entry is registered before the statistics; if the statistics or the region sets fail,
// ReleaseMemory drops the registered entry and the statistics before the exception goes on.
cSuperposition::cSuperposition(RegionalSuperposition &owner, const std::string &blockText)
    : owner_(owner), name_(superposition::EntityName(blockText)) {
  superposition::EntityBlock block;
  try {
    block = superposition::ParseEntityBlock(blockText);
  } catch (const superposition::BlockSyntaxError &failure) {
    // An entity without a name is reported as "(no name)" rather than an empty name.
    ThrowFatal(*owner_.Log, teilmodellklasse::ControlFileExitCode,
               Concat("error in control file, section [", owner_.ModuleName, "], entity ",
                      name_.empty() ? std::string("(no name)") : name_, ": ", failure.what()));
  }
  const RegionTableRef &regions = owner_.Regions;
  // Without a code table the count is 0, so every input must then list no regions and no weights,
  // and the weight-sum check finds no region to test.
  regionCount_ = regions.CodeToRegion != nullptr ? regions.Count : 0;
  // The output grid is no-data outside the catchment over every row it
  // holds, halo rows included.
  zone_ = owner_.Declare().ReadsIfPresent(catalogue::kZoneGrid, DataContract::Neighbours::Yes);
  TakeInputs(block);
  CheckWeightSums();
  CreateOutputGrid(block);
  try {
    CreateStatistics(block);
    LinkRegionSets();
  } catch (...) {
    ReleaseMemory();
    throw;
  }
}

cSuperposition::~cSuperposition() = default;

// A code outside 1..MaxCode, or any code when there is no table, gives rank 0; otherwise the
// result is the rank the table stores for the code. The callers treat 0 as no region and p as
// position p in the lists.
int cSuperposition::RankOf(long code) const {
  const RegionTableRef &regions = owner_.Regions;
  if (regions.CodeToRegion == nullptr || code < 1 || code > regions.MaxCode)
    return 0;
  return (*regions.CodeToRegion)[static_cast<std::size_t>(code)];
}

std::string cSuperposition::RegionMessageStart(const std::string &grid) const {
  return Concat("\nerror reading regions in ", owner_.ModuleName, " entity: ", name_,
                ", inputgrid ", grid);
}

void cSuperposition::TakeInputs(const superposition::EntityBlock &block) {
  for (const superposition::InputGroup &group : block.Inputs) {
    Input input;
    input.Identifier = group.Grid;
    input.Data = &owner_.Declare().Reads(group.Grid);
    CheckRegions(group);
    // This test comes after CheckRegions, so the region list has already been found to have
    // regionCount_ entries and the right order.
    if (static_cast<int>(group.Weights.size()) != regionCount_)
      ThrowFatal(*owner_.Log, WeightListExitCode,
                 Concat("\nerror reading weights for regions in ", owner_.ModuleName,
                        " entity: ", name_, ", inputgrid ", group.Grid, "\nThe number of regions (",
                        regionCount_, ") does not equal the number of weights (",
                        group.Weights.size(), ")\n"));
    input.Weights = group.Weights;
    inputs_.push_back(std::move(input));
  }
}

void cSuperposition::CheckRegions(const superposition::InputGroup &group) const {
  if (static_cast<int>(group.Regions.size()) != regionCount_)
    ThrowFatal(*owner_.Log, RegionListExitCode,
               Concat(RegionMessageStart(group.Grid), "\nThe number of regions here (",
                      group.Regions.size(), ") does not equal the number of",
                      "\nregions in the regiongrid (", regionCount_, ")\n"));
  const RegionTableRef &regions = owner_.Regions;
  // Position p must hold the code whose rank is p, which puts the codes in ascending rank order;
  // e.g. with codes 3 and 7 of ranks 1 and 2, the list 7 3 fails at p = 1, where 7 is a known code
  // of rank 2, and 3 is named as the expected value.
  for (int p = 1; p <= regionCount_; ++p) {
    const long code = group.Regions[static_cast<std::size_t>(p - 1)];
    if (RankOf(code) == p)
      continue;
    std::string text = Concat(RegionMessageStart(group.Grid), "\nregion on position ", p);
    if (RankOf(code) > 0) {
      long expected = 0;
      // The scan stops at the first code whose rank is p; if no code has that rank, the message
      // shows 0.
      for (long c = 1; c <= regions.MaxCode && expected == 0; ++c)
        if (RankOf(c) == p)
          expected = c;
      text += Concat(" in the region list should have value ", expected, "\nbut was read as ", code,
                     "\nAll regions must be listet in ascending order here\n");
    } else {
      text +=
          Concat(" was read as ", code, "\nThere is now region with this code in the region grid\n",
                 "\nOnly the region codes from the region grid must be listet in ascending "
                 "order here\n");
    }
    ThrowFatal(*owner_.Log, RegionListExitCode,
               text + "regardless of their actual weight for this superposition instance\n");
  }
}

void cSuperposition::CheckWeightSums() const {
  for (int r = 1; r <= regionCount_; ++r) {
    double sum = 0.0;
    for (const Input &input : inputs_)
      sum += input.Weights[static_cast<std::size_t>(r - 1)];
    // Negating <= makes a NaN sum fail as well. For each region, its weights from all inputs are
    // added; e.g. 0.3 from one input and 0.7 from another give 1.0 and pass.
    if (!(std::fabs(sum - 1.0) <= WeightTolerance))
      ThrowFatal(*owner_.Log, WeightListExitCode,
                 Concat("\nerror reading weights for regions in ", owner_.ModuleName,
                        "\nentity: ", name_, "\nregion ", r,
                        ": The sum of all weights is not 1.0 but ", sum, " \n"));
  }
}

void cSuperposition::CreateOutputGrid(const superposition::EntityBlock &block) {
  ModuleContract contract = owner_.Declare();
  // The search for a namesake is no read of it: a probe, declaring nothing.
  const GridEntry *namesakeEntry = contract.ProbesRegistrySlot(name_, true);
  // A value of 0 means no namesake; otherwise it is the namesake's registry index, which is
  // compared with the entity's own index below.
  const int namesake = namesakeEntry != nullptr ? contract.RegistryIndexOf(*namesakeEntry) : 0;
  output_ = MakeStripGrid(owner_);
  // Every row of the strip, halo rows included, starts as 0 in a valid zone cell and as no-data
  // everywhere else; no cell is written when the strip is not allocated or there is no zone grid.
  for (long row = owner_.FirstRow; output_.Allocated() && row <= owner_.LastRow; ++row)
    for (long column = 1; column <= owner_.NCols; ++column)
      output_[row][column] = zone_ != nullptr && IsValidCell((*zone_)[row][column], owner_.NoData)
                                 ? 0.0
                                 : owner_.NoData;
  // Under a name of its own the entity is the producer its readers find;
  // beside a namesake they find the lower entry, whichever produced it.
  const int index = contract.Registers(name_, GridRegistration{.FileName = block.OutputGrid,
                                                               .Data = &output_,
                                                               .Writecode = block.Writecode,
                                                               .FirstRow = owner_.FirstRow,
                                                               .LastRow = owner_.LastRow,
                                                               .DeclaresWrite = namesake == 0});
  outputIndex_ = index;
  // Readers find the lower registry entry. E.g. a namesake at entry 4 and the entity at entry 9
  // gives "not the entity".
  if (namesake > 0)
    owner_.Log->Entry(
        Concat("WARNING: the superposition entity ", name_, " (registry entry ", index,
               ") is named like the grid ", name_, " at registry entry ", namesake, " (file ",
               namesakeEntry->FileName, "): modules find the grid of the lower entry, ",
               namesake < index ? "not the entity" : "the entity", DiagnosticsLog::EndToken));
}

void cSuperposition::CreateStatistics(const superposition::EntityBlock &block) {
  zones_ = StatisticsZoneCopy(owner_.ZoneTable, owner_.ZoneCount);
  std::span<const int> outputList;
  // The output list is 1-based, so the span starts one past the data and holds OutputListCount
  // codes; without a list it stays empty.
  if (owner_.OutputList != nullptr && owner_.OutputListCount > 0)
    outputList = std::span<const int>(owner_.OutputList->Data() + 1,
                                      static_cast<std::size_t>(owner_.OutputListCount));
  int error = 0;
  statistics_ = std::make_unique<zonalstatistic>(
      error, *owner_.Log, owner_.Statistics, owner_.StatisticsCapacity, owner_.CellWeights,
      owner_.NRows, owner_.NCols, std::span<ZoneRecord>(zones_), block.Statcode, StatisticsDecimals,
      block.OutputTable, owner_.DefaultOutputDirectory, outputList);
  // The statistic reports failure through error, and that code is thrown as an int; the
  // constructor's catch-all releases the entity's memory and then throws it on.
  if (error != 0)
    throw error;
  statistics_->WriteHeader(name_, owner_.ModuleName, owner_.Statistics, owner_.StatisticsCapacity);
}

void cSuperposition::LinkRegionSets() {
  if (regionCount_ == 0)
    return;
  // At most three sets are linked, and no more than there are regions; a set is kept only when
  // both its region grid and its weight grid exist, and otherwise its slots stay null.
  for (int set = 0; set < 3 && set < regionCount_; ++set) {
    const auto k = static_cast<std::size_t>(set);
    ModuleContract contract = owner_.Declare();
    Grid *regionGrid = contract.ReadsIfPresent(*kRegionGrids[k]);
    Grid *weightGrid = contract.ReadsIfPresent(*kWeightGrids[k]);
    if (regionGrid != nullptr && weightGrid != nullptr) {
      regionGrids_[k] = regionGrid;
      weightGrids_[k] = weightGrid;
    }
  }
}

// The date is kept for EndOfStep in WriteStepOutput, and the statistic is reset even when there is
// no output grid to fill.
void cSuperposition::ComputeTimeStep(long hour, long day, long month, long year) {
  hour_ = hour;
  day_ = day;
  month_ = month;
  year_ = year;
  if (statistics_)
    statistics_->ResetStep();
  if (!output_.Allocated())
    return;
  // The grid is looked up on the first step that needs it and kept in the owner, so later steps
  // and the other entities reuse it.
  if (owner_.MPIRegions == nullptr)
    owner_.MPIRegions = owner_.Declare().ReadsIfPresent(catalogue::kMpiRegions);
  const CellIteration cells(StripCellsOf(owner_, zone_));
  cells.ForEachCell([&](long row, long column) {
    std::array<superposition::RegionSet, 3> sets{};
    std::size_t used = 0;
    // Sets are taken in order, and the first null set ends the loop, so a set that comes after a
    // missing one is never read.
    for (std::size_t set = 0; set < sets.size(); ++set) {
      if (regionGrids_[set] == nullptr)
        break;
      // The cell value is truncated toward zero, so 2.9 reads as code 2 and -0.5 as code 0; for
      // the own set, a code with no region gives rank 0.
      const long code = static_cast<long>(std::trunc((*regionGrids_[set])[row][column]));
      // The own region always counts; a neighbouring one only where it exists.
      if (set > 0 && code <= 0)
        continue;
      sets[used++] = {RankOf(code), (*weightGrids_[set])[row][column]};
    }
    // Each set brings a rank and a weight; the value of input k is read from its grid at this
    // cell, and its weight for a rank from position rank - 1 of its list.
    output_[row][column] = superposition::BlendCell(
        std::span<const superposition::RegionSet>(sets.data(), used), inputs_.size(),
        [&](std::size_t k) { return (*inputs_[k].Data)[row][column]; },
        [&](std::size_t k, int rank) {
          return inputs_[k].Weights[static_cast<std::size_t>(rank - 1)];
        });
  });
}

void cSuperposition::WriteStepOutput() {
  // An index of 0 means the output was never registered or has already been released, and then
  // neither the grid nor the statistics are written.
  if (outputIndex_ == 0)
    return;
  owner_.WriteGridOutput(outputIndex_);
  if (!statistics_)
    return;
  if (statistics_->Active() && owner_.ZoneIndex != nullptr && output_.Allocated()) {
    const CellIteration cells(StripCellsOf(owner_, zone_));
    for (long row = owner_.FirstRow; row <= owner_.LastRow; ++row) {
      const RowColumnRange range = cells.Columns(row);
      for (long column = range.first; column <= range.last; ++column) {
        // Only valid cells that this process owns are counted, so the halo cells it shares with
        // neighbours are not added twice.
        if (!cells.IsValid(row, column) || !cells.IsOwned(row, column))
          continue;
        // The zone value is rounded to a code, negative codes and codes above MaxZoneCode are
        // skipped, and ZoneIndex maps the code to the zone the statistic uses.
        const long code = std::lround((*zone_)[row][column]);
        if (code < 0 || code > owner_.MaxZoneCode)
          continue;
        statistics_->AddValue(row, column, (*owner_.ZoneIndex)[static_cast<std::size_t>(code)],
                              output_[row][column], 1.0);
      }
    }
  }
  // Collective: every process ends the step of the table.
  statistics_->EndOfStep(year_, month_, day_, hour_, 1);
}

void cSuperposition::FlushStatistics() {
  if (statistics_)
    statistics_->FlushBuffer();
}

// Setting the index to 0 keeps a repeated call from releasing the registry entry a second time and
// makes WriteStepOutput return at once afterwards.
void cSuperposition::ReleaseMemory() {
  if (outputIndex_ > 0)
    owner_.RegisteredEntries.Release(outputIndex_);
  outputIndex_ = 0;
  // The strip is replaced by a default Grid, and the statistic releases its own memory before it
  // is destroyed.
  output_ = Grid();
  if (statistics_)
    statistics_->ReleaseMemory();
  statistics_.reset();
  zones_.clear();
  inputs_.clear();
}

} // namespace tavro
