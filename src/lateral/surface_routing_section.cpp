// Reading of "[SurfaceRoutingModel]" past its first two values.
#include "lateral/surface_routing_section.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/string_helpers.h"
#include "module/modelobject.h"
#include "module/teilmodellklasse.h"

#include <cstdio>

namespace tavro {
namespace {

// Reads in the order of the control file: the method, the four runoff statistics lines, then each
// stack name followed by its write code. The method is checked before any later line is read.
void ReadMethodAndFiles(modelobject &m, SurfaceRoutingSection &s) {
  m.ReadControlValue(s.flowPathMethod, "method for flowpath-calculation ");
  const char *labels[] = {"name of the statistics for direct runoff from surface routing (QDSR) ",
                          "name of the statistics for interflow from surface routing (QISR) ",
                          "name of the statistics for baseflow from surface routing (QBSR) ",
                          "name of the statistics for total runoff from surface routing (QGSR) "};
  // Only 1 to 5 pass. A 6, for example, stops the run with MethodExitCode (10) rather than the
  // control-file code, and the message names the value and the module.
  if (s.flowPathMethod < 1 || s.flowPathMethod > 5)
    ThrowFatal(*m.Log, SurfaceRoutingSection::MethodExitCode,
               Concat("\n-----------------error------------\nwrong method (", s.flowPathMethod,
                      ") read for ", m.ModuleName, "\n"));
  // Slots 0 to 3 take QDSR, QISR, QBSR and QGSR in label order. Slot 4 is left for the storage
  // line, which ReadSurfaceRoutingStorage reads later.
  for (std::size_t i = 0; i < 4; ++i)
    m.ReadControlValues2(s.statisticsFiles[i].name, s.statisticsFiles[i].code, labels[i]);
  m.ReadControlValue(s.velocityStackFile, "name of the surface-routing-velocity-stack, ");
  m.ReadControlCode(s.velocityWritecode, "Writegrid for surface-routing-velocity-stack, ");
  m.ReadControlValue(s.fluxesStackFile, "name of the surface-routing-fluxes-stack, ");
  m.ReadControlCode(s.fluxesWritecode, "Writegrid for surface-routing-fluxes-stack, ");
}

// Eight values are read in fixed order. The two A_NL limits and the crop roughness depth go into
// the Resistance part; the others go directly into the settings.
void ReadVelocitySettings(modelobject &m, overland::VelocitySettings &v) {
  m.ReadControlValue(v.Resistance.MaxErrorANL, "maximum iteration error for A_NL [m] in ");
  m.ReadControlValue(v.Resistance.MaxIterANL, "maximum iteration steps for A_NL in ");
  m.ReadControlValue(v.MaxErrorVelocity, "maximum iteration error [m/s] for velocity in ");
  m.ReadControlValue(v.MaxIterVelocity, "maximum iteration steps for velocity in ");
  m.ReadControlValue(v.MinSubTimeStep, "minimum sub time step [s] in ");
  m.ReadControlValue(v.MaxSubTimeStep, "maximum sub time step [s] in ");
  m.ReadControlValue(v.Resistance.MinCropRoughnessDepth,
                     "minimum flow depth to take into account the roughness of the crops [m] in ");
  m.ReadControlValue(v.ConcentrationFactor, "Concentration factor [1/1] in ");
  // The inner step limits divide the sub-step and the cell lengths.
  m.ControlFile().RequireAbove0("MinSubTimeStep", v.MinSubTimeStep);
  m.ControlFile().RequireAbove0("MaxSubTimeStep", v.MaxSubTimeStep);
  // Zero or a negative count of velocity iterations ends the run with the control-file exit code.
  // The message states the value that was read.
  if (v.MaxIterVelocity < 1)
    ThrowFatal(*m.Log, teilmodellklasse::ControlFileExitCode,
               Concat("in modul ", m.ModuleName, ": the maximum iteration steps for velocity (",
                      v.MaxIterVelocity, ") must be at least 1"));
}

} // namespace

SurfaceRoutingSection ReadSurfaceRoutingSection(modelobject &m) {
  SurfaceRoutingSection s;
  ReadMethodAndFiles(m, s);
  // The method is copied into the velocity settings before they are read, so the settings carry
  // the flow path method.
  s.velocity.Method = s.flowPathMethod;
  ReadVelocitySettings(m, s.velocity);
  return s;
}

// This must run after ReadSurfaceRoutingSection, because it continues from the same position in
// the open control file.
void ReadSurfaceRoutingStorage(modelobject &m, SurfaceRoutingSection &s) {
  m.ReadControlValue(s.readGrid, "read control parameter for storage grids for ");
  std::FILE *file = m.ControlFile().Handle();
  StatisticsFile &storage = s.statisticsFiles[4];
  std::array<char, 1200> word{};
  std::optional<int> code;
  // A word of at most 1199 characters and an integer are read directly from the file handle. Slot
  // 4 is filled only if both reads succeed. Otherwise it is reset to an empty StatisticsFile, so
  // no stale name or code is left.
  if (std::fscanf(file, "%1199s", word.data()) == 1 && (code = m.ControlFile().ScanInt())) {
    storage.name = word.data();
    storage.code = *code;
  } else {
    storage = StatisticsFile{};
  }
  m.ReadControlValue(s.storageFileName, "name of the storage content file ");
  // Reading the header "[unsatzon_model]" as the file name means the name line was missing. This
  // only logs a warning, and the run keeps that string as the name.
  if (s.storageFileName == "[unsatzon_model]")
    m.Log->Entry(Concat("WARNING: \n-----------------error------------\nerror reading storage "
                        "file name for ",
                        m.ModuleName,
                        "\npossible reason: parameter missing or a linefeed \nbefore the end of "
                        "the parameter block",
                        DiagnosticsLog::EndToken));
}

} // namespace tavro
