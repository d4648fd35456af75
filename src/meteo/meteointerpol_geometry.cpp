// Station geometry of the interpolator, prepared once at construction: the
// inverse-distance weight code, the anisotropy checks, the stations and the
// cells in the rotated frame, the mean station spacing, the direction of a
// station mesh and the look-up stations of the bilinear methods.
#include "meteo/meteointerpol.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "meteo/interpolation/mesh_direction.h"
#include "meteo/interpolation/rotated_frame.h"
#include "module/module_construction.h"
#include "raster/parallel/cell_iteration.h"

namespace tavro {

using interpolation::kQuarterTurn;

// Fills the inverse-distance settings from the section, then builds one rotated coordinate set and
// one corner-distance set per station file. Each set is pushed in the order of stations_, so index
// f of rotatedX_, rotatedY_ and cornerDistances_ belongs to stations_[f]. With a ratio of 1 the
// sets keep the plain coordinates and zero distances.
void meteointerpol::CheckAnisotropy() {
  WeightCode = interpolation::WeightCode(section_.IdwWeight);
  idw_.Code = WeightCode;
  idw_.Exponent = section_.IdwWeight;
  idw_.MaxDistance = section_.MaxDistance;
  // Values from -NodataBound upward count as present, and one below that marks a missing result.
  // For example, a NodataBound of 9999 gives ValidFrom -9999 and Missing -10000.
  idw_.ValidFrom = -section_.NodataBound;
  idw_.Missing = -section_.NodataBound - 1.0;

  // Clearing first makes a repeated call rebuild the sets instead of appending a second copy
  // behind the first.
  rotatedX_.clear();
  rotatedY_.clear();
  cornerDistances_.clear();
  for (const auto &file : stations_) {
    // The range checks sit inside the loop, so they run once for each station file before that
    // file's coordinates are turned.
    if (AnisotropySlope < -kQuarterTurn || AnisotropySlope > kQuarterTurn)
      ThrowFatal(*Log, AnisotropyExitCode,
                 "anisotropy slope has to range from -90 to +90 degree \n");
    // The negated form also rejects a NaN ratio, because every comparison with NaN is false.
    if (!(AnisotropyRatio > 0.0 && AnisotropyRatio <= 1.0))
      ThrowFatal(*Log, AnisotropyExitCode, "ratio of anisotropy has to range from +1 to >0 liegen");
    const StationTable &table = file->Table();
    const std::size_t count = static_cast<std::size_t>(table.Count);
    // These copies start as the plain coordinates, and they are overwritten only when the ratio is
    // below 1.
    OneBasedArray<double> x = table.X;
    OneBasedArray<double> y = table.Y;
    OneBasedArray<double> distances(count, 0.0);
    if (AnisotropyRatio < 1.0)
      for (std::size_t k = 1; k <= count; ++k) {
        distances[k] =
            interpolation::DistanceFromCorner(table.X[k], table.Y[k], XllCorner, YllCorner);
        const interpolation::FramePoint turned = interpolation::RotateIntoFrame(
            table.X[k], table.Y[k], XllCorner, YllCorner, AnisotropySlope);
        x[k] = turned.X;
        y[k] = turned.Y;
      }
    rotatedX_.push_back(std::move(x));
    rotatedY_.push_back(std::move(y));
    cornerDistances_.push_back(std::move(distances));
  }
}

// Runs only when the ratio is below 1 and both coordinate grids exist. It turns each cell's
// coordinates into the station frame, about the lower-left corner, and registers the two new
// grids. It then points searchX_ and searchY_ at them, so the look-up and spline searches read
// rotated cell positions. On an early return the search pointers stay as they were.
void meteointerpol::CreateRotatedCoordinates() {
  if (!(AnisotropyRatio < 1.0) || coordX_ == nullptr || coordY_ == nullptr)
    return;
  rotatedCoordX_ = MakeStripGrid(*this);
  rotatedCoordY_ = MakeStripGrid(*this);
  if (!rotatedCoordX_.Allocated())
    return;
  ModuleContract contract = Declare();
  RotatedXIndex = contract.Registers("CoordXRot_" + ModuleName, OwnGrid(rotatedCoordX_));
  RotatedYIndex = contract.Registers("CoordYRot_" + ModuleName, OwnGrid(rotatedCoordY_));

  const Grid &coordX = *coordX_;
  const Grid &coordY = *coordY_;
#pragma omp parallel for schedule(runtime)
  // Each iteration writes only its own row of the two new grids, so the parallel rows share no
  // output cells.
  for (long row = FirstRow; row <= LastRow; ++row) {
    // Rows missing from either source grid are skipped and keep whatever MakeStripGrid put in
    // them.
    if (!coordX.HasRow(row) || !coordY.HasRow(row))
      continue;
    for (long column = 1; column <= NCols; ++column) {
      // Only the X grid is tested for NoData, and both rotated cells then become NoData.
      if (coordX[row][column] == NoData) {
        rotatedCoordX_[row][column] = NoData;
        rotatedCoordY_[row][column] = NoData;
        continue;
      }
      const interpolation::FramePoint turned = interpolation::RotateIntoFrame(
          coordX[row][column], coordY[row][column], XllCorner, YllCorner, AnisotropySlope);
      rotatedCoordX_[row][column] = turned.X;
      rotatedCoordY_[row][column] = turned.Y;
    }
  }
  searchX_ = &rotatedCoordX_;
  searchY_ = &rotatedCoordY_;
}

// The tolerance is fixed at 0.25 and is later passed to the look-up corner search. The spacing is
// measured on the first station file only, in the rotated frame, and falls back to the default
// StationSpacing when there is no file.
void meteointerpol::CalcStationDistances() {
  SearchTolerance = 0.25;
  Log->Entry(Concat("calculating average horizontal and vertical distance to the next station...",
                    DiagnosticsLog::EndToken));
  Spacing = interpolation::StationSpacing{};
  if (!rotatedX_.empty())
    Spacing = interpolation::MeanStationSpacing(Span(rotatedX_[0]), Span(rotatedY_[0]));
  Log->Entry(
      Concat("avg. horizontal distance: ", Spacing.Horizontal, " m", DiagnosticsLog::EndToken));
  Log->Entry(
      Concat("avg. vertical   distance: ", Spacing.Vertical, " m", DiagnosticsLog::EndToken));
}

// Overwrites the control-file slope and ratio with those of the first file's plain station mesh.
// The rotation steps read these two fields, so only the calls made after this one use them.
void meteointerpol::CalcMeshDirection() {
  if (stations_.empty())
    return;
  const StationTable &table = stations_[0]->Table();
  const interpolation::MeshDirection direction =
      interpolation::DominantMeshDirection(Span(table.X), Span(table.Y));
  AnisotropySlope = direction.SlopeDegrees;
  AnisotropyRatio = direction.Ratio;
}

// The table holds one slot per row from FirstRow to LastRow, each row NCols+1 wide, so the column
// number indexes the slot directly. For example, with FirstRow 5 and NCols 10, cell (7,3) lands at
// (7-5)*11+3 = 25.
void meteointerpol::ChooseLookUpStations(int stationFileCount) {
  lookUp_.clear();
  if (rotatedX_.empty() || NCols < 1 || LastRow < FirstRow)
    return;
  const std::size_t width = static_cast<std::size_t>(NCols) + 1;
  // Every slot starts as empty corners, so cells that are not valid or not owned by this process
  // keep empty corners.
  lookUp_.assign(static_cast<std::size_t>(LastRow - FirstRow + 1) * width, {});
  LinkRegions();
  const CellIteration cells(CellsOfThisProcess());
  const std::span<const double> x = Span(rotatedX_[0]);
  const std::span<const double> y = Span(rotatedY_[0]);
  // The stations do not depend on the step's values: every own cell gets
  // its corners once. The second file of method 6 repeats the first one's
  // stations, so the same corners serve it.
#pragma omp parallel for schedule(runtime)
  for (long row = FirstRow; row <= LastRow; ++row) {
    const RowColumnRange range = cells.Columns(row);
    for (long column = range.first; column <= range.last; ++column) {
      if (!cells.IsValid(row, column) || !cells.IsOwned(row, column))
        continue;
      lookUp_[static_cast<std::size_t>(row - FirstRow) * width + static_cast<std::size_t>(column)] =
          interpolation::ChooseLookUpCorners(x, y, (*searchX_)[row][column],
                                             (*searchY_)[row][column], Spacing, SearchTolerance);
    }
  }
  // One dot is logged per row and one log line per station file. The corners themselves are chosen
  // only once.
  const std::string dots(static_cast<std::size_t>(LastRow - FirstRow + 1), '.');
  for (int f = 0; f < stationFileCount; ++f)
    Log->Entry(
        Concat(f == 0 ? "choosing look-up-stations..." : "", dots, DiagnosticsLog::EndToken));
}

// Returns empty corners when no table was built or the cell lies outside the strip's rows or the
// raster's columns.
interpolation::LookUpCorners meteointerpol::LookUpStations(long row, long column) const {
  if (lookUp_.empty() || row < FirstRow || row > LastRow || column < 1 || column > NCols)
    return {};
  return lookUp_[static_cast<std::size_t>(row - FirstRow) * (static_cast<std::size_t>(NCols) + 1) +
                 static_cast<std::size_t>(column)];
}

// Searches the first station file's rotated coordinates and returns 0 when there is no station
// file.
std::uint32_t meteointerpol::FindStationInBox(double x0, double y0, double xlo, double xhi,
                                              double ylo, double yhi) const {
  if (rotatedX_.empty())
    return 0;
  return interpolation::FindStationInBox(Span(rotatedX_[0]), Span(rotatedY_[0]), x0, y0, xlo, xhi,
                                         ylo, yhi);
}

double meteointerpol::Bilinear(int file, long row, long column, std::span<double> work, double x,
                               double y) const {
  return BilinearBetween(file, LookUpStations(row, column), work, x, y);
}

// A file index past the loaded station files yields the missing value, -NodataBound - 1. Otherwise
// the result comes from that file's rotated coordinates and values, the anisotropy ratio and the
// inverse-distance settings.
double meteointerpol::BilinearBetween(int file, const interpolation::LookUpCorners &corners,
                                      std::span<double> work, double x, double y) const {
  const auto f = static_cast<std::size_t>(file);
  if (f >= stations_.size())
    return -section_.NodataBound - 1.0;
  return interpolation::Bilinear(corners, Span(rotatedX_[f]), Span(rotatedY_[f]),
                                 Span(stations_[f]->Values()), work, x, y, AnisotropyRatio, idw_);
}

// OneBasedArray leaves element 0 unused, so the view starts at Data()+1. For example, Count 3
// covers elements 1 to 3.
std::span<const double> meteointerpol::Span(const OneBasedArray<double> &values) const {
  if (values.Count() == 0)
    return {};
  return std::span<const double>(values.Data() + 1, values.Count());
}

} // namespace tavro
