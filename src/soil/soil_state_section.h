// The soil-water module's section of the state file: the restated subbasin
// codes and parameters that guard against continuing with another
// configuration, then per runoff row (the water, then each tracer) and
// subbasin the flow-time zones of direct runoff and interflow (runoff in
// transit) and the outflows of their storages, with round-trip digits, so
// that a continued run resumes exactly where the previous one stopped. The
// values belong to the runoff concentration; the section borrows them.
#pragma once

#include "kernel/module_exchange.h"
#include "kernel/one_based_array.h"
#include "kernel/zone_record.h"
#include "module/handover/runoff_concentration.h"
#include "soil/subbasin_parameter_table.h"

#include <functional>
#include <span>
#include <string_view>

namespace tavro {

class StateFileWriter;
class StateFileReader;

class SoilStateSection {
public:
  static constexpr const char *Header = "[unsatzon_model]";

  // What the section holds, borrowed for one write or read.
  struct Contents {
    int subbasinCount = 0;
    const OneBasedArray<ZoneRecord> &subbasins; // zonenwert: the subbasin's code
    const SubbasinParameters &parameters;
    int tracerCount = 0;
    std::span<const int> maxZone; // the last zone of subbasins 1..n
    FlowTimeZones &direct;
    FlowTimeZones &interflow;
    SubbasinRunoffArrays &directStorage;    // QDd, mm per step
    SubbasinRunoffArrays &interflowStorage; // QIi
  };
  // checkParameter(current, description): a stored parameter against the
  // run's; countMismatch(description, expected, found): a zone line with too
  // few fields. Either ends the run when they differ.
  using ParameterCheck = std::function<void(double, std::string_view)>;
  using CountMismatch = std::function<void(std::string_view, double, double)>;

  explicit SoilStateSection(const Contents &contents) : c_(contents) {}

  // The section after its header line.
  void Write(StateFileWriter &file) const;
  // The section after its header line, checked against the run; the zones
  // and storage outflows take the stored values.
  void Read(StateFileReader &file, const ParameterCheck &checkParameter,
            const CountMismatch &countMismatch);

private:
  const Contents &c_;
};

} // namespace tavro
