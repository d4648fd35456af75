// The snow module's "[snow_model]" section of the state file and its lake
// switch.
#include "landsurface/snow_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/state_file.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/collectives.h"

#include <array>
#include <span>
#include <utility>

namespace tavro {
namespace {

// Logged after a failure to open the file and after a missing section alike; in both cases the
// reservoirs keep the values they held before the read.
constexpr const char *kColdStart =
    "WARNING: glacier model will be run with cold start initialization values";

// The three reservoirs of a subbasin in the order of their lines, with the
// label that follows each value.
using ReservoirLine = std::pair<OneBasedArray<double> GlacierReservoirOutflows::*, const char *>;
// The reading and writing loops both walk this array once per subbasin, so each subbasin takes
// three lines in the order ice, firn, snow; reordering the entries changes the file layout and
// misreads states written before.
constexpr std::array<ReservoirLine, 3> kReservoirLines{{
    {&GlacierReservoirOutflows::Ice, "(TG code and Qice_slr value)\n"},
    {&GlacierReservoirOutflows::Firn, "(TG code and Qfirn_slr value)\n"},
    {&GlacierReservoirOutflows::Snow, "(TG code and Qsnow_slr value)\n"},
}};

} // namespace

void schneemodellklasse::ReadState(const StateSource &state) {
  if (IsActive() != 0)
    ReadStorage(state.FileName, state.ReadMode);
}

void schneemodellklasse::ReadStorage(const std::string &fileName, int readMode) {
  // No flow control, no file name, or read mode 2 or 4 returns before the file name is kept, so
  // WriteStorage later writes nothing.
  if (FlowControl == 0 || fileName.empty() || readMode == 2 || readMode == 4)
    return;
  // Written at the end of the run, also when nothing is read now.
  storageFileName_ = fileName;
  NoteStateFile(*this, Statistics, fileName, readMode != 0 && reservoirs_.Present());
  // Mode 0 keeps the file for writing at the end but reads nothing now; without glacier reservoirs
  // there is nothing to read either.
  if (readMode == 0 || !reservoirs_.Present())
    return;
  // The work runs inside CaptureExitCode, and its result goes to ThrowIfAnyFailed, so the decision
  // to stop is taken after the read rather than where it failed.
  const int failure = CaptureExitCode([&] {
    // Every process reads the section of process 0, which computes the
    // reservoirs, whatever number of processes wrote the state.
    StateFileReader file(
        *this, StateFileToRead(fileName, MPIRank),
        [this](std::string_view description, double current, const StoredValue &stored) {
          // A value in the file that disagrees with the current one is raised as a mismatch with
          // the module's prefix.
          ThrowStorageMismatch(description, current, stored);
        });
    if (!file.IsOpen()) {
      Log->Entry(Concat("WARNING: in snow/glacier model: error opening storage content file ",
                        file.Path(), DiagnosticsLog::EndToken));
      Log->Entry(Concat(kColdStart, DiagnosticsLog::EndToken));
      // A missing file is only a warning: the lambda returns normally and the run continues from
      // the values already held.
      return;
    }
    if (!file.FindSection(StateSection)) {
      Log->Entry(Concat("WARNING: in snow/glacier model: [snow_model] not found in storage "
                        "content file ",
                        file.Path(), DiagnosticsLog::EndToken));
      Log->Entry(Concat(kColdStart, DiagnosticsLog::EndToken));
      return;
    }
    ReadStateSection(file);
  });
  // Checked before the reservoirs are shared.
  ThrowIfAnyFailed(*Log, failure);
  // Also reached after a warning, so every process ends with rank 0's values whether or not
  // anything was read.
  ShareRankZeroReservoirs();
}

void schneemodellklasse::ReadStateSection(StateFileReader &file) {
  file.ExpectInteger(subbasinCount_, "number of subbasins");
  // The rest of the count line is text, skipped rather than read.
  file.SkipLine();
  for (int i = 1; i <= subbasinCount_; ++i)
    for (const auto &[member, label] : kReservoirLines) {
      // The arrays are one-based: slot i belongs to subbasin i.
      double &value = (reservoirs_.*member)[static_cast<std::size_t>(i)];
      // Each line must begin with the subbasin's own code, so lines out of order are caught.
      file.ExpectInteger(i, "subbasin code");
      value = file.ReadReal(label, value);
      file.SkipLine();
    }
}

// Rank 0 computes the reservoirs, so its values count everywhere.
void schneemodellklasse::ShareRankZeroReservoirs() {
  // With one process, or without glacier reservoirs, there is nothing to share.
  if (MPIProcessCount < 2 || !reservoirs_.Present())
    return;
  for (const auto &[member, label] : kReservoirLines) {
    OneBasedArray<double> &values = reservoirs_.*member;
    // The span is Count() + 1 long from Data(), so slot 0 goes along: with 5 subbasins six doubles
    // are broadcast per reservoir.
    Broadcast(std::span<double>(values.Data(), values.Count() + 1));
  }
}

void schneemodellklasse::WriteStorage(bool append) {
  // Empty unless ReadStorage kept a file name, in which case no state is written.
  if (storageFileName_.empty())
    return;
  // Makes the written values those of rank 0 on every process.
  ShareRankZeroReservoirs();
  StateFileWriter file(*this, storageFileName_, append);
  file.Header(StateSection);
  file.Integer(subbasinCount_);
  // The label is only text: the reader skips the rest of this line.
  file.Text(" (number of subasins)\n");
  for (int i = 1; i <= subbasinCount_; ++i)
    for (const auto &[member, label] : kReservoirLines) {
      file.Integer(i);
      file.Text("\t");
      // Without glaciers every reservoir is written empty.
      file.Real(reservoirs_.Present() ? (reservoirs_.*member)[static_cast<std::size_t>(i)] : 0.0);
      file.Text(label);
    }
  file.Text("\n");
  file.Close();
}

void schneemodellklasse::ThrowStorageMismatch(std::string_view description, double current,
                                              const StoredValue &stored) const {
  ThrowStateMismatch(*Log, "(snow model) ", description, current, stored);
}

void schneemodellklasse::CheckStorageValue(StateFileReader &file, double current,
                                           std::string_view description) {
  file.CheckReal(current, description);
}

void schneemodellklasse::ReadLakeParameters(std::string_view sectionName) {
  if (FlowControl == 0)
    return;
  ModuleContract contract = Declare();
  // Without a lake-code grid, lakes are switched off before the control file is opened.
  if (contract.ReadsIfPresent(catalogue::kLakeCodes) == nullptr) {
    Log->Entry(Concat("INFO: no LAKE-grid was found in ", ModuleName, "\n",
                      "Lake modelling is switched off for ", ModuleName, ".",
                      DiagnosticsLog::EndToken));
    lakeFlag_ = 0;
    return;
  }
  if (!OpenControlFile())
    ThrowFatal(*Log, LakeFileExitCode, "error opening " + ControlFileName);
  FindControlKey(sectionName, true);
  ReadControlValue(lakeFlag_, "flow control parameter for ");
  // The flag is read even in spin-up, but spin-up then forces it to 0, and neither the lake codes
  // nor the ponding grid are taken.
  if (SpinUpSwitch != 0) {
    lakeFlag_ = 0;
  } else if (lakeFlag_ != 0) {
    lakeCodes_ = &contract.Reads(catalogue::kLakeCodes);
    // The ponding storage grid is preferred, its top-layer variant is the fallback, and having
    // neither stops the run.
    ponding_ = contract.ReadsIfPresent(catalogue::kPondingStorage);
    if (ponding_ == nullptr)
      ponding_ = contract.ReadsIfPresent(catalogue::kPondingStorageTop);
    if (ponding_ == nullptr)
      ThrowFatal(*Log, LakeFileExitCode,
                 Concat("\n\n=======================================\n", "!!!! ERROR !!!! \n\n",
                        "\nLAKE-grid was found, but no POND-Grid. For using lakes,",
                        "\nboth grids as well as the MAXPOND grid must be present.",
                        "\n\n=======================================\n"));
  }
  // Reached on every path that opened the control file, also when lakes end up off.
  if (!CloseControlFile())
    ThrowFatal(*Log, LakeCloseExitCode,
               Concat("error closing ", ControlFileName, "after reading initialization method for ",
                      sectionName));
}

} // namespace tavro
