// Reading of "[irrigation]" past its first two values.
#include "lateral/irrigation_section.h"

#include "module/modelobject.h"

namespace tavro {
namespace {

// Both rows carry the same label, as they always have.
constexpr const char *kStatisticsPrompt = "Name des GWSTANDstatfiles fuer ";

} // namespace

IrrigationSection ReadIrrigationSection(modelobject &m) {
  IrrigationSection s;
  m.ReadControlValues2(s.groundwaterTable.name, s.groundwaterTable.code, kStatisticsPrompt);
  m.ReadControlValues2(s.surfaceTable.name, s.surfaceTable.code, kStatisticsPrompt);
  return s;
}

} // namespace tavro
