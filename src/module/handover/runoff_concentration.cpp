// Flow-time zones and linear storages of the runoff concentration.
#include "module/handover/runoff_concentration.h"

#include "kernel/fatal_error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace tavro {

int FlowTimeZone(double seconds, double stepMinutes) {
  // Example: 900 s at a 10-minute step gives 900 / 60 / 10 = 1.5, and ceil makes it zone 2.
  // Exactly 600 s gives 1.0, which is zone 1.
  const double zone = std::ceil(seconds / 60.0 / stepMinutes);
  // A NaN fails the comparison too.
  if (!(zone >= 1.0))
    return 1;
  return static_cast<int>(zone);
}

// --- FlowTimeZones ------------------------------------------------------------

FlowTimeZones::FlowTimeZones(int rowCount, std::span<const int> maxZones)
    : rows_(rowCount), maxZone_(maxZones.begin(), maxZones.end()) {
  // An empty span still gets element 0, so SubbasinCount() is 0 rather than -1 and every row is
  // empty.
  if (maxZone_.empty())
    maxZone_.push_back(0);
  // Element 0 is unused and is set to 0 whatever the caller passed, so it never adds records.
  maxZone_[0] = 0;
  start_.assign(maxZone_.size(), 0);
  std::size_t next = 0;
  // Each subbasin takes MaxZone + 1 records, because zone 0 is included. For example, maxZones {_,
  // 3, 2} puts subbasin 1 at offset 0 with 4 records and subbasin 2 at offset 4 with 3 records, so
  // rowSize_ is 7.
  for (std::size_t k = 1; k < maxZone_.size(); ++k) {
    start_[k] = next;
    next += static_cast<std::size_t>(maxZone_[k]) + 1;
  }
  rowSize_ = next;
  // All rows share the one layout; row r begins at r * rowSize_.
  records_.assign(rowSize_ * static_cast<std::size_t>(rows_), ZoneRecord{});
}

// With the layout above, row 2 of subbasin 2 starts at 2 * 7 + 4 = 18.
std::size_t FlowTimeZones::Offset(int row, int k) const {
  return static_cast<std::size_t>(row) * rowSize_ + start_[static_cast<std::size_t>(k)];
}

std::span<ZoneRecord> FlowTimeZones::Zones(int row, int k) {
  return {records_.data() + Offset(row, k), static_cast<std::size_t>(MaxZone(k)) + 1};
}

std::span<const ZoneRecord> FlowTimeZones::Zones(int row, int k) const {
  return {records_.data() + Offset(row, k), static_cast<std::size_t>(MaxZone(k)) + 1};
}

void FlowTimeZones::Move() {
  for (int row = 0; row < rows_; ++row)
    for (int k = 1; k <= SubbasinCount(); ++k) {
      const std::span<ZoneRecord> zones = Zones(row, k);
      const std::size_t last = zones.size() - 1;
      // Zone 1 is overwritten by zone 2, so what zone 1 held at the previous step is dropped here.
      // Zone 0 is never touched, because z starts at 2.
      for (std::size_t z = 2; z <= last; ++z) {
        zones[z - 1].n = zones[z].n;
        zones[z - 1].sx = zones[z].sx;
        zones[z - 1].RelCellSum = zones[z].RelCellSum;
      }
      // A subbasin whose MaxZone is 0 has nothing to move, and its zone 0 is not cleared.
      if (last >= 1) {
        zones[last].n = 0.0;
        zones[last].sx = 0.0;
        zones[last].RelCellSum = 0.0;
      }
    }
}

void FlowTimeZones::AccumulateWeights(int row) {
  for (int k = 1; k <= SubbasinCount(); ++k) {
    const std::span<ZoneRecord> zones = Zones(row, k);
    // The loop runs downwards so that each zone adds the already-accumulated sum of the zone after
    // it. For example, n of zones 1..3 = 1, 2, 3 becomes 6, 5, 3. Zone 0 takes no part.
    for (std::size_t z = zones.size() - 1; z >= 2; --z) {
      zones[z - 1].n += zones[z].n;
      zones[z - 1].RelCellSum += zones[z].RelCellSum;
    }
  }
}

void FlowTimeZones::ScaleWeights(int row, double factor) {
  for (int k = 1; k <= SubbasinCount(); ++k)
    for (ZoneRecord &zone : Zones(row, k)) {
      zone.n *= factor;
      zone.RelCellSum *= factor;
    }
}

void FlowTimeZones::ClearSums() {
  for (ZoneRecord &zone : records_) {
    zone.n = 0.0;
    zone.sx = 0.0;
    zone.RelCellSum = 0.0;
  }
}

// --- ZoneAdditions -------------------------------------------------------------

ZoneAdditions::ZoneAdditions(const FlowTimeZones &layout) {
  // The offsets are the same as those of one FlowTimeZones row. Because of that, sums_[start_[k] +
  // z] and FlowTimeZones::At(row, k, z) name the same zone.
  const int n = layout.SubbasinCount();
  start_.assign(static_cast<std::size_t>(n) + 1, 0);
  std::size_t next = 0;
  for (int k = 1; k <= n; ++k) {
    start_[static_cast<std::size_t>(k)] = next;
    next += static_cast<std::size_t>(layout.MaxZone(k)) + 1;
  }
  sums_.assign(next, ExactZoneSums{});
}

void ZoneAdditions::Add(int k, int z, double n, double sx, double relCellSum) {
  ExactZoneSums &sum = sums_[start_[static_cast<std::size_t>(k)] + static_cast<std::size_t>(z)];
  sum.n.Add(n);
  sum.sx.Add(sx);
  sum.RelCellSum.Add(relCellSum);
}

void ZoneAdditions::Merge(const ZoneAdditions &other) { AddExactZones(sums_, other.sums_); }

void ZoneAdditions::AddTo(FlowTimeZones &zones, int row) const {
  for (int k = 1; k <= zones.SubbasinCount(); ++k) {
    const std::span<ZoneRecord> records = zones.Zones(row, k);
    const std::size_t first = start_[static_cast<std::size_t>(k)];
    for (std::size_t z = 0; z < records.size(); ++z) {
      const ExactZoneSums &sum = sums_[first + z];
      // A zone that received no addition is left exactly as it was.
      if (sum.n.IsZero() && sum.sx.IsZero() && sum.RelCellSum.IsZero())
        continue;
      records[z].n += sum.n.ToDouble();
      records[z].sx += sum.sx.ToDouble();
      records[z].RelCellSum += sum.RelCellSum.ToDouble();
    }
  }
}

void ZoneAdditions::Clear() {
  for (ExactZoneSums &sum : sums_)
    sum.Clear();
}

// --- Set-up shares --------------------------------------------------------------

ZoneShareStatus ShareZoneWeights(FlowTimeZones &direct, FlowTimeZones &inter, int k) {
  const int last = direct.MaxZone(k);
  // The total is taken before any n is reset below, so zeroing zone z cannot change the share of a
  // later zone.
  double total = 0.0;
  for (int z = 1; z <= last; ++z)
    total += direct.At(0, k, z).n;
  // NoCells is returned before anything is written. With last below 1 the loop adds nothing and
  // the total is 0 anyway.
  if (last < 1 || !(total != 0.0))
    return ZoneShareStatus::NoCells;
  for (int z = 1; z <= last; ++z) {
    // Example: n over zones 1 and 2 = 2 and 6 gives a total of 8, so the shares are 0.25 and 0.75.
    const double share = direct.At(0, k, z).n / total;
    for (FlowTimeZones *zones : {&direct, &inter}) {
      zones->At(0, k, z).rel = share;
      zones->At(0, k, z).zonenwert = z;
    }
    direct.At(0, k, z).n = 0.0;
  }
  // The tracer rows start at 1; row 0 (water) got its shares above.
  for (int row = 1; row < direct.RowCount(); ++row)
    for (int z = 1; z <= last; ++z)
      for (FlowTimeZones *zones : {&direct, &inter}) {
        zones->At(row, k, z).rel = 0.0;
        zones->At(row, k, z).zonenwert = z;
      }
  // FirstZoneEmpty means zone 1 counted no positive weight; the shares are still written in that
  // case.
  return direct.At(0, k, 1).rel > 0.0 ? ZoneShareStatus::Ok : ZoneShareStatus::FirstZoneEmpty;
}

std::string FlowTimeDistributionLine(int code, int maxZone, std::span<const double> shares) {
  std::array<char, 64> text{};
  // 64 bytes hold the heading with the widths shown, and each "\t%5.3f" piece as well.
  std::snprintf(text.data(), text.size(), "TG\t%4d\t(%3d\tZonen):", code, maxZone);
  std::string line = text.data();
  for (const double share : shares) {
    std::snprintf(text.data(), text.size(), "\t%5.3f", share);
    line += text.data();
  }
  line += "\n";
  return line;
}

// --- Linear storages --------------------------------------------------------------

double StorageFactor(double stepMinutes, double storageMinutes, bool surfaceRoutingActive) {
  if (surfaceRoutingActive)
    return 0.0;
  // Example: a 60-minute step with a 120-minute storage gives exp(-0.5) ≈ 0.607. A factor of 0
  // lets LinearStorageOutflow pass the inflow straight through.
  return std::exp(-stepMinutes / storageMinutes);
}

double ZoneOutflow(const ZoneRecord &zone) {
  return zone.RelCellSum > 0.0 ? zone.sx / zone.RelCellSum : 0.0;
}

double MeanBaseflow(double sx, double relCellSum) {
  // 0 / 0 gives NaN, which fails the comparison and yields 0, just as a negative mean does.
  const double mean = sx / relCellSum;
  return mean >= 0.0 ? mean : 0.0;
}

void CopyZoneCounts(const FlowTimeZones &direct, FlowTimeZones &inter, int n,
                    std::span<const int> maxZone) {
  for (int k = 1; k <= n; ++k)
    for (int z = 0; z <= maxZone[static_cast<std::size_t>(k)]; ++z) {
      inter.At(0, k, z).n = direct.At(0, k, z).n;
      inter.At(0, k, z).RelCellSum = direct.At(0, k, z).RelCellSum;
    }
}

void WeighZonesPerSubstep(FlowTimeZones &direct, FlowTimeZones &inter, int substepCount, int rank) {
  for (FlowTimeZones *zones : {&direct, &inter}) {
    // Weights are accumulated before they are scaled. For example, zone weights 1, 2, 3 with 4
    // sub-steps become 6, 5, 3 and then 24, 20, 12.
    zones->AccumulateWeights(0);
    // Every sub-step adds the weight of each cell once more.
    zones->ScaleWeights(0, static_cast<double>(substepCount));
  }
  // Other ranks weigh first and then clear all of n, sx and RelCellSum, so only rank 0 keeps
  // weights.
  if (rank != 0) {
    direct.ClearSums();
    inter.ClearSums();
  }
}

void KeepRunoffInTransitOnRankZero(FlowTimeZones &direct, FlowTimeZones &inter,
                                   SubbasinRunoffArrays &directStorage,
                                   SubbasinRunoffArrays &interStorage, int rank) {
  // Rank 0 keeps what it read; only the other ranks empty their zones and storages.
  if (rank == 0)
    return;
  direct.ClearSums();
  inter.ClearSums();
  for (SubbasinRunoffArrays *storage : {&directStorage, &interStorage})
    for (OneBasedArray<double> &component : storage->Components)
      std::fill(component.begin(), component.end(), 0.0);
}

ZoneShareOutcome ShareSubbasinZones(FlowTimeZones &direct, FlowTimeZones &inter,
                                    std::span<const int> codes, std::string_view heading,
                                    std::string_view flowFileName) {
  ZoneShareOutcome outcome;
  outcome.Report = std::string(heading);
  for (int k = 1; k <= direct.SubbasinCount(); ++k) {
    // codes is indexed by k, so it needs SubbasinCount() + 1 elements.
    const int code = codes[static_cast<std::size_t>(k)];
    const ZoneShareStatus status = ShareZoneWeights(direct, inter, k);
    // The failing subbasin gets no report line, but the lines of the earlier subbasins stay in
    // Report.
    if (status == ZoneShareStatus::NoCells) {
      outcome.Failure = 6;
      // This message names the zone code, while the FirstZoneEmpty message below names the index
      // k.
      outcome.Message = Concat("all cells in ", flowFileName, ", subbasin ", code, " are NODATA!");
      return outcome;
    }
    std::vector<double> shares;
    for (int z = 1; z <= direct.MaxZone(k); ++z)
      shares.push_back(direct.At(0, k, z).rel);
    outcome.Report += FlowTimeDistributionLine(code, direct.MaxZone(k), shares);
    // The distribution line is added before this return, so the subbasin with the empty first zone
    // is still reported.
    if (status == ZoneShareStatus::FirstZoneEmpty) {
      outcome.Failure = 61;
      outcome.Message =
          Concat("in flow-travel-time grid: the first time zone of subbasin ", k, " has no cells!");
      return outcome;
    }
  }
  return outcome;
}

} // namespace tavro
