// Reading of "[groundwater_flow]" past its first two values.
#include "lateral/groundwater_section.h"

#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "kernel/string_helpers.h"
#include "module/modelobject.h"
#include "module/teilmodellklasse.h"

namespace tavro {
namespace {

constexpr int kControlFileExitCode = teilmodellklasse::ControlFileExitCode;

// The limit uses integer division: if LastIndex were 100 and each layer needed 4 grids, 25 layers
// would be allowed and 26 refused.
void RequireLayerCount(modelobject &m, int layers, int gridsPerLayer) {
  const int maxLayers = GridRegistry::LastIndex / gridsPerLayer;
  if (layers < 1)
    ThrowFatal(*m.Log, kControlFileExitCode,
               Concat("in modul ", m.ModuleName, ": the number of layers (", layers,
                      ") must be at least 1"));
  if (layers > maxLayers)
    ThrowFatal(*m.Log, kControlFileExitCode,
               Concat("in modul ", m.ModuleName, ": the number of layers (", layers,
                      ") must be at most ", maxLayers, ", as the grid registry holds at most ",
                      GridRegistry::LastIndex, " grids and each layer needs ", gridsPerLayer));
}

// Both bounds include 0, and the upper bound is NRows or NCols itself. Row and column are checked
// separately, so row 0 with a non-zero column passes.
void RequireControlCellInRaster(const modelobject &m, const GroundwaterSection &s) {
  if (s.controlRow < 0 || s.controlRow > m.NRows)
    ThrowFatal(*m.Log, GroundwaterSection::ControlRowExitCode,
               Concat("in modul ", m.ModuleName, ":\nrow index (", s.controlRow,
                      ") for output-cell must be between ", 1, " and ", m.NRows,
                      " (Input as row col) or 0 0 "));
  if (s.controlColumn < 0 || s.controlColumn > m.NCols)
    ThrowFatal(*m.Log, GroundwaterSection::ControlColumnExitCode,
               Concat("in modul ", m.ModuleName, ":\ncolumn index (", s.controlColumn,
                      ") for output-cell must be between ", 1, " and ", m.NCols,
                      " (Input as row col) "));
}

} // namespace

// Each call consumes the next value of the open control file, so this order must match the section
// exactly. The layer count is checked as soon as it is read, before the control point is read.
// pondUse is not read here.
GroundwaterSection ReadGroundwaterSection(modelobject &m, int gridsPerLayer) {
  GroundwaterSection s;
  m.ReadControlValue(s.method, "method in ");
  m.ReadControlValue(s.maxIterations, "maxiter in ");
  m.ReadControlValue(s.maxErrorAllowed, "maxerror_allowed in ");
  m.ReadControlValue(s.alpha, "alpha in ");
  m.ReadControlValue(s.sorParameter, "sor-parameter in ");
  m.ReadControlValue(s.readGrid, "grid read parameter in ");
  m.ReadControlValue(s.layerCount, "number of layers in ");
  RequireLayerCount(m, s.layerCount, gridsPerLayer);
  m.ReadControlValues2(s.controlRow, s.controlColumn,
                       "control_row/column for control point fluxes in ");
  m.ReadControlValue(s.controlPointFileName, "name of the control point file  ");
  // The output directory is put before the file name before the raster check.
  AddPathPrefix(m.DefaultOutputDirectory, s.controlPointFileName, *m.Log);
  RequireControlCellInRaster(m, s);
  return s;
}

// Must follow ReadGroundwaterSection, whose layerCount sizes the list. Each layer reads four name
// and writecode pairs in a fixed order: heads, x, y, then balance.
void ReadGroundwaterLayerFiles(modelobject &m, GroundwaterSection &s) {
  s.layers.assign(static_cast<std::size_t>(s.layerCount), GroundwaterLayerFiles{});
  for (GroundwaterLayerFiles &layer : s.layers) {
    m.ReadControlValue(layer.heads.name, "name of grid with hydraulic heads in ");
    m.ReadControlCode(layer.heads.code, "Writegrid (hydraulic heads) in ");
    m.ReadControlValue(layer.flowX.name, "name of grid with x-transmissivities in ");
    m.ReadControlCode(layer.flowX.code, "Writegrid x-transmissivities in ");
    m.ReadControlValue(layer.flowY.name, "name of grid with y-transmissivities in ");
    m.ReadControlCode(layer.flowY.code, "Writegrid y-transmissivities in ");
    m.ReadControlValue(layer.balance.name, "name of grid with balances in ");
    m.ReadControlCode(layer.balance.code, "Writegrid balances in ");
  }
}

} // namespace tavro
