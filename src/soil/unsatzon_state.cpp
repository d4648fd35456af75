// Soil-water module: its "[unsatzon_model]" section of the state file. The
// restated parameters guard against continuing with another configuration;
// the flow-time zones (runoff in transit) and the storage outflows are
// written with round-trip digits, so a continued run resumes exactly where
// the previous one stopped. Every process reads the section of process 0,
// where the runoff in transit lives, so that the number of processes may
// change between the runs. The date of the state follows the section.
#include "soil/unsatzon_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "module/state_file.h"
#include "soil/soil_state_section.h"

#include <optional>

namespace tavro {

SoilStateSection::Contents unsatzonmodellklasse::StateSectionContents() {
  return {.subbasinCount = ZoneCount,
          .subbasins = subbasinTable_,
          .parameters = Config.Subbasins,
          .tracerCount = TracerCount,
          .maxZone = MaxZone,
          .direct = ZonesQD,
          .interflow = ZonesQI,
          .directStorage = QDd,
          .interflowStorage = QIi};
}

void unsatzonmodellklasse::WriteStorage(const std::string &fileName, bool append) {
  const SoilStateSection::Contents contents = StateSectionContents();
  StateFileWriter file(*this, fileName, append);
  file.Header(StateSection);
  SoilStateSection(contents).Write(file);
  WriteStateDate(file, {ActualDate(), static_cast<long>(TimeStep)});
  file.Close();
}

void unsatzonmodellklasse::CheckStorageValue(StateFileReader &file, double value,
                                             std::string_view text) {
  file.CheckReal(value, text);
}

void unsatzonmodellklasse::ReadStorage() {
  StateFileReader file(
      *this, StateFileToRead(StorageFileName, MPIRank),
      [this](std::string_view description, double current, std::optional<double> stored) {
        ThrowStateMismatch(*Log, "", description, current, stored);
      });
  if (!file.IsOpen())
    ThrowFatal(*Log, StateOpenExitCode, "error opening storage content file " + file.Path());
  if (!file.FindSection(StateSection))
    ThrowFatal(*Log, StorageMismatchExitCode,
               "error locking for the section [unsatzon_model] in " + file.Path());
  const SoilStateSection::Contents contents = StateSectionContents();
  SoilStateSection(contents).Read(
      file, [&](double value, std::string_view text) { CheckStorageValue(file, value, text); },
      [this](std::string_view description, double expected, double found) {
        ThrowStorageMismatch(description, expected, found);
      });
  KeepRunoffInTransitOnRankZero(ZonesQD, ZonesQI, QDd, QIi, MPIRank);
  storedStateDate_ = ReadStateDate(file);
}

} // namespace tavro
