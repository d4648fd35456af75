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

// A parameter of the subbasin table that the section restates, so that a
// continued run keeps it: the run's value as kept, the row of the control
// file it comes from, and the subbasin.
struct RestatedParameter {
  // How the value is kept: as read, in minutes (the storage constants, read
  // in hours), or as its inverse (kelsqlat).
  enum class Kept { AsRead, Minutes, Inverse };
  double current = 0.0;
  std::string_view description; // named in the mismatch: "m", "kelsqi", "flussdichte", ...
  std::string_view row;         // of the control file: "kelsqd", "kelsqi", ...
  int subbasinCode = 0;
  Kept kept = Kept::AsRead;
};

// What follows a mismatch of a restated parameter, on lines of its own: the
// row of section and the subbasin, the control file's and the state's value
// as the row writes them (hours for the storage constants, kelsqlat itself),
// that a run reading the section keeps the six restated rows, and the way
// round it (readgrids 3).
std::string RestatedParameterNote(const RestatedParameter &parameter, double stored,
                                  std::string_view section);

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
  // checkParameter(parameter): a stored parameter against the run's;
  // countMismatch(description, expected, found): a zone line with too few
  // fields. Either ends the run when they differ.
  using ParameterCheck = std::function<void(const RestatedParameter &)>;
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
