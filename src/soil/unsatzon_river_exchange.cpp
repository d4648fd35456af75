// Soil-water module: the cells at a river when the groundwater module is
// coupled (their river values, which of them may take river water, the
// check of their links and the record of the linked subbasin).
#include "soil/unsatzon_model.h"

#include "kernel/fatal_error.h"
#include "module/output/module_statistic.h"
#include "raster/parallel/collective_failure.h"

#include <algorithm>

namespace tavro {
namespace {

std::string InvalidLinkMessage(long code) {
  return Concat("\n\n -------- error! ---------------------------------------------\n\nThere is a "
                "river link \"",
                code,
                "\" from the river link grid\nwhich is not valid for the current routing "
                "structure -> there is no routing \ndescription for a river with code ",
                code,
                "\nPlease check your River link grid if there are cells defined as routing "
                "link ",
                code,
                " and replace those values by nodata (-9999).\n"
                "-------------------------------------------------------------\n\n");
}

} // namespace

bool unsatzonmodellklasse::RiverCellsTakeWater() const {
  return river_.CellsTakeWater(GroundwaterCoupling != 0, Config.surface_interaction);
}

bool unsatzonmodellklasse::MayTakeRiverWater(long row, long column) const {
  return river_.MayTakeWater(row, column);
}

void unsatzonmodellklasse::CheckRiverLinks() const {
  const CellIteration cells = SolverCells();
  auto indexOf = [this](double code) { return ZoneIndexOf(*this, code); };
  long invalid = -1;
  for (long r = cells.FirstRow(); r <= cells.LastRow(); ++r) {
    const RowColumnRange range = cells.Columns(r);
    for (long c = range.first; c <= range.last; ++c)
      if (cells.IsComputed(r, c))
        invalid = std::max(invalid, river_.InvalidLinkCode(r, c, MaxZoneCode, indexOf));
  }
  // Every process learns the largest invalid code, so all end alike.
  const int agreed = AgreedExitCode(static_cast<int>(invalid));
  if (agreed >= 0)
    ThrowFatal(*Log, InvalidRiverLinkExitCode, InvalidLinkMessage(agreed));
}

RiverCell unsatzonmodellklasse::RiverCellOf(long row, long column) const {
  RiverCell cell;
  cell.surfaceInteraction = Config.surface_interaction;
  cell.lakeFlowControl = LakeFlowControl;
  cell.lake = Links.LakeCodes != nullptr && (*Links.LakeCodes)[row][column] >= 0.0;
  cell.cellsize = CellSize;
  return river_.CellOf(row, column, cell);
}

RiverflowRecord &unsatzonmodellklasse::RiverRecordOf(long row, long column) {
  return river_.RecordOf(row, column, [this](double code) { return ZoneIndexOf(*this, code); });
}

} // namespace tavro
