// The irrigation limits in the routing's state section: the river and
// reservoir water that the last routing step left for irrigation
// (maxirrig, maxirrigFromReservoirs), which the irrigation module reads at
// the start of the next step. A continued run starts from them as the long
// run would; a file without them (written before they were kept, or by a
// run without irrigation) leaves them at 0 with a WARNING. A limit is copied
// from the river's flow without a bound, so it may be below 0 (a negative
// inflow makes one): a continued run reads back whatever finite value the
// run before wrote, as the long run goes on with it.
#include "routing/routing_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "module/state_file.h"

#include <array>
#include <cstdio>
#include <string>

namespace tavro {
namespace {

constexpr const char *kLimitsLabel = "irrigation_limits";

struct NamedLimits {
  const char *name;
  IrrigationLimits *limits;
};

std::string RowLabel(const char *name, int tracer, int subbasins) {
  char text[160];
  std::snprintf(text, sizeof text, " (%s[%d][1..%d])\n", name, tracer, subbasins);
  return text;
}

} // namespace

void abflussmodellklasse::WriteIrrigationLimits(StateFileWriter &file) {
  if (irrigationAmounts_ == nullptr)
    return;
  const int tracers = maxIrrig_.TracerCount();
  const int subbasins = maxIrrig_.SubbasinCount();
  file.Text(kLimitsLabel);
  file.Text(" ");
  file.Integer(tracers);
  file.Text(" ");
  file.Integer(subbasins);
  file.Text(" (tracer rows 0..n and subbasins 1..m of maxirrig, then of "
            "maxirrigFromReservoirs)\n");
  const std::array<NamedLimits, 2> arrays{
      {{"maxirrig", &maxIrrig_}, {"maxirrigFromReservoirs", &maxIrrigFromReservoirs_}}};
  for (const NamedLimits &a : arrays)
    for (int k = 0; k <= tracers; ++k) {
      for (int i = 1; i <= subbasins; ++i) {
        file.Real((*a.limits)[k][i]);
        if (i < subbasins)
          file.Text(" ");
      }
      file.Text(RowLabel(a.name, k, subbasins));
    }
}

void abflussmodellklasse::ReadIrrigationLimits(StateFileReader &file) {
  if (!file.NextWordIs(kLimitsLabel)) {
    if (irrigationAmounts_ != nullptr)
      Log->Entry(Concat("WARNING: ", ModuleName, ": ", file.Path(),
                        " holds no irrigation limits; the first step irrigates no surface water",
                        DiagnosticsLog::EndToken));
    return;
  }
  const int tracers = maxIrrig_.TracerCount();
  const int subbasins = maxIrrig_.SubbasinCount();
  file.ExpectInteger(
      tracers,
      Concat("error reading the tracer count of the irrigation limits in file ", file.Path()));
  file.ExpectInteger(
      subbasins,
      Concat("error reading the subbasin count of the irrigation limits in file ", file.Path()));
  file.SkipLine();
  const std::array<NamedLimits, 2> arrays{
      {{"maxirrig", &maxIrrig_}, {"maxirrigFromReservoirs", &maxIrrigFromReservoirs_}}};
  for (const NamedLimits &a : arrays)
    for (int k = 0; k <= tracers; ++k) {
      for (int i = 1; i <= subbasins; ++i)
        (*a.limits)[k][i] = file.ReadReal(
            Concat("error reading ", a.name, "[", k, "][", i, "] in file ", file.Path()), 0.0);
      file.SkipLine();
    }
}

} // namespace tavro
