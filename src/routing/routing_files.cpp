// Routing subbasin: the files it writes and reads, for the run's check that no
// two of the run's files are one.
#include "routing/routing_subbasin.h"

#include "kernel/fatal_error.h"
#include "routing/reservoirs/abstraction_amount.h"
#include "routing/reservoirs/lake_table.h"

namespace tavro {

std::vector<FileUseEntry> routingclass::RunFiles() const {
  std::vector<FileUseEntry> files;
  for (int i = 1; i <= ChannelCount(); ++i)
    files.push_back({WaterLevelTableName(i),
                     Concat("water level-discharge table of channel ", i, " of subbasin ", tgCode_),
                     FileUse::Output});
  // The series of the inflows and abstractions are read step by step, so
  // nothing may write them.
  for (const RoutingInflow &inflow : inflows_)
    if (inflow.kind == InflowKind::External && !inflow.reader.FileName().empty())
      files.push_back({inflow.reader.FileName(),
                       Concat("series of inflow ", inflow.number, " of subbasin ", tgCode_),
                       FileUse::RunInput});
  for (std::size_t a = 1; a < abstractions_.size(); ++a) {
    const AL_class &al = abstractions_[a];
    if (al.mode == kAbstractionFromFile)
      files.push_back(
          {al.inputFile, Concat("series of abstraction ", al.number), FileUse::RunInput});
    if (AbstractionWritesTable(al.mode))
      files.push_back({al.outputFile, Concat("table of abstraction ", al.number), FileUse::Output});
  }
  for (std::size_t s = 1; s < reservoirs_.size(); ++s) {
    const SP_class &sp = reservoirs_[s];
    files.push_back({sp.outputFile, Concat("table of reservoir ", sp.number), FileUse::Output});
    if (lakeSwitch_ != 0)
      files.push_back({LakeTableFileName(sp.number),
                       Concat("water level-volume table of lake ", sp.number), FileUse::Output});
  }
  return files;
}

} // namespace tavro
