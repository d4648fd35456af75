// Statistics table and storage-grid reading of the modules' tracer records.
#include "module/tracer_record.h"

#include "kernel/fatal_error.h"
#include "kernel/tracer_info.h"
#include "module/output/module_statistic.h"
#include "module/teilmodellklasse.h"
#include "raster/output/zonal_statistic.h"

#include <memory>
#include <span>

namespace tavro {

// Builds the zonal statistics table for one tracer over the record's zone concentrations, using
// the module's grid size, cell weights and nodata value. It then stores the table in the record
// and writes the header naming the tracer.
void CreateTracerStatistics(teilmodellklasse &module, TracerRecord &record, int tracer,
                            const TracerInfo &info, StatisticsRegistry *registry, int capacity) {
  int error = 0;
  auto table = std::make_shared<zonalstatistic>(
      error, *module.Log, registry, capacity, module.CellWeights, module.NRows, module.NCols,
      std::span<ZoneRecord>(record.ZoneConcentrations), info.statcode,
      zonalstatistic::SignificantDigits, record.StatisticsFileName, module.DefaultOutputDirectory,
      OutputCodes(module), module.NoData);
  // A nonzero code is thrown as an int before the record takes the table, so a failed table is
  // never stored.
  if (error != 0)
    throw error;
  record.Statistics = table;
  table->WriteHeader(Concat("tracer concentration for tracer ", tracer, " (", info.name, ") "),
                     module.ModuleName, registry, capacity);
}

void ReleaseTracerStatistics(TracerRecord &record) {
  // Moving out leaves record.Statistics empty, so a second call finds no table and does nothing.
  const std::shared_ptr<zonalstatistic> table = std::move(record.Statistics);
  if (table)
    table->ReleaseMemory();
}

void ReadTracerStorageGrid(teilmodellklasse &module, TracerRecord &record) {
  module.ReadStateGrid(record.GridFileName, record.StorageGrid, 1, true, true, 0.0, true, true,
                       true);
}

} // namespace tavro
