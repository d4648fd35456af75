// Reading of "[interception_model]" past its first two values.
#include "landsurface/interception_section.h"

#include "module/modelobject.h"

namespace tavro {

// Every read takes the next value of the open control file, so these calls follow the order of the
// section's lines, and swapping two of them shifts every value after them.
InterceptionSection ReadInterceptionSection(modelobject &m) {
  InterceptionSection s;
  InterceptionLayerNames &n = s.names;
  m.ReadControlValue(s.method, " method for ");
  m.ReadControlValue(n.throughfall, "name outflow grid for ");
  // Writecodes go through ReadControlCode, not ReadControlValue, and land in the section itself
  // rather than in the layer names.
  m.ReadControlCode(s.throughfallWritecode, "write code outflow grid for ");
  // Each statistics table takes two values, its name and its code, into one StatisticsFile.
  m.ReadControlValues2(n.throughfallStatistics.name, n.throughfallStatistics.code,
                       "name outflow statistics file for ");
  m.ReadControlValue(n.evaporation, "name potential interception evaporation grid for ");
  m.ReadControlCode(s.evaporationWritecode,
                    "write code potential interception evaporation grid for ");
  m.ReadControlValues2(n.evaporationStatistics.name, n.evaporationStatistics.code,
                       "name potential interception statistics file for ");
  m.ReadControlValue(n.storage, "name interception storage grid for ");
  m.ReadControlCode(s.storageWritecode, "write code interception storage grid for ");
  m.ReadControlValues2(n.storageStatistics.name, n.storageStatistics.code,
                       "name interception storage statistics file for ");
  m.ReadControlValue(s.maxThickness,
                     "parameter interception storage maximum water layer thickness for ");
  m.ReadControlValue(s.readGrid, "readgrid parameter for ");
  return s;
}

} // namespace tavro
