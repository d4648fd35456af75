// Dynamic glaciers: the glacier list, the statistics, the elevation bands,
// the distribution of a change of area, growth, the yearly balance and the
// redistribution of the mass balance of lost area.
#include "landsurface/glacier/dynamic_glaciers.h"

#include "kernel/fatal_error.h"
#include "landsurface/glacier/glacier_melt.h"

#include <array>
#include <cmath>
#include <utility>

namespace tavro::glacier {
namespace {

// Converts square metres to km²: a 100 m cell covers 10000 m², or 0.01 km².
constexpr double kSquareMetresPerKm2 = 1.0e6;
// GrowGlacier's first and third scans take a neighbour as firn free when its total is below this,
// so a tiny leftover of firn still counts as none.
constexpr double kFirnFree = 0.0001; // mm: firn total of a cell free of firn

struct Offset {
  long dr;
  long dc;
};
// Above, right, below, left, then the diagonals.
constexpr std::array<Offset, 8> kNeighbours{
    {{-1, 0}, {0, 1}, {1, 0}, {0, -1}, {-1, 1}, {1, 1}, {1, -1}, {-1, -1}}};
// GrowGlacier tries these in this order and stops at the first match, so a new cell copies firn
// from the first qualifying neighbour: above, right, below, then left.
constexpr std::array<Offset, 4> kDirect{{{-1, 0}, {0, 1}, {1, 0}, {0, -1}}};
// Above, left, below, right: the border test.
constexpr std::array<Offset, 4> kBorder{{{-1, 0}, {0, -1}, {1, 0}, {0, 1}}};

// Codes are stored as doubles, and the cast truncates toward zero: 2.7 gives 2, and the marker
// -1.0 gives -1.
int CodeOf(double value) { return static_cast<int>(value); }

} // namespace

// --- Records and bands -------------------------------------------------------------

void GlacierRecord::ResetStatistics() {
  // The elevation sentinels are inverted, minimum above maximum, so the first counted cell
  // replaces both. Callers compare MinimumElevation with kNoMinimum to learn that no cell was
  // counted.
  CellCount = 0;
  Area = 0.0;
  MinimumElevation = kNoMinimum;
  MaximumElevation = kNoMaximum;
}

// Splits the range into BandCount equal bands, lowest first. For example, minimum 2000 m, maximum
// 2600 m and three bands give width 200 and the bands [2000,2200), [2200,2400) and [2400,2600).
void GlacierRecord::BuildElevationBands() {
  Bands.clear();
  CellsInBands = 0;
  // With no bands, AddCellToBand never places a cell, and SettleGlacier then resizes the glacier.
  if (BandCount < 1)
    return;
  const double width = (MaximumElevation - MinimumElevation) / BandCount;
  for (int i = 0; i < BandCount; ++i)
    Bands.emplace_back(MinimumElevation + i * width, MinimumElevation + (i + 1) * width, width);
}

// Bands are half-open, so the maximum itself fits only through the clause for the last band, and
// elevations at or below the minimum fall to band 0. When minimum equals maximum, every band is
// empty and each cell lands in band 0, which is checked first.
bool GlacierRecord::AddCellToBand(long row, long column, double elevation) {
  for (std::size_t i = 0; i < Bands.size(); ++i) {
    ElevationBand &band = Bands[i];
    const bool fits = (band.Lower <= elevation && elevation < band.Upper) ||
                      (i + 1 == Bands.size() && elevation >= MaximumElevation) ||
                      (i == 0 && elevation <= MinimumElevation);
    if (fits) {
      band.Cells.push_back({row, column, 0});
      ++CellsInBands;
      return true;
    }
  }
  return false;
}

// Keeps the band limits and clears only the cell lists and their count.
void GlacierRecord::EmptyBands() {
  for (ElevationBand &band : Bands)
    band.Cells.clear();
  CellsInBands = 0;
}

// Band i, counted from the lowest, weighs nb - i per changeable cell, and band 0 gets
// ExtraWeightBand0 * nb more; this matches how often SettleGlacier applies each band. For example,
// two bands with two changeable cells each, no extra weight and CellsToChange 6 give weights 2*2 +
// 2*1 = 6, so PerCell is 1.
GlacierRecord::Change GlacierRecord::ChangePerCell(const Grid &fraction) {
  Change change;
  const double F = CellsToChange;
  const auto nb = static_cast<double>(Bands.size());
  double weights = 0.0;
  for (std::size_t i = 0; i < Bands.size(); ++i) {
    std::int64_t n = 0;
    for (ElevationBand::Cell &cell : Bands[i].Cells) {
      const double f = fraction[cell.Row][cell.Column];
      // A cell can take growth only while below 1, and shrinkage only while above 0. The Blocked
      // flags written here decide which cells DistributeChange touches.
      const bool changeable = (F > 0.0 && f < 1.0) || (F < 0.0 && f > 0.0);
      cell.Blocked = changeable ? 0 : 1;
      n += changeable ? 1 : 0;
    }
    change.Changeable += n;
    weights += static_cast<double>(n) * (nb - static_cast<double>(i));
    if (i == 0)
      weights += static_cast<double>(ExtraWeightBand0) * static_cast<double>(n) * nb;
  }
  // With CellsToChange zero no cell is changeable, the weights stay 0 and PerCell is 0.
  change.PerCell = weights != 0.0 ? F / weights : 0.0;
  return change;
}

// The total starts as d per unblocked cell. Each later pass spreads what is left evenly over the
// cells that took their whole share in the previous pass (k), and cells clamped at 1 absorb
// nothing more. For example, d 0.3 on fractions 0.9, 0.5 and 0.2: pass 1 clamps the first cell and
// leaves 0.2; pass 2 spreads 0.1 over the other two and leaves 0.
double ElevationBand::DistributeChange(double d, GlacierRaster &raster,
                                       const GlacierMessages &messages) {
  std::int64_t free = 0;
  for (const Cell &cell : Cells)
    free += cell.Blocked == 0 ? 1 : 0;
  double total = d * static_cast<double>(free);
  auto k = static_cast<double>(free);
  double remainder = total;
  for (int pass = 1;; ++pass) {
    const double per = k > 0.0 ? total / k : 0.0;
    remainder = total;
    k = 0.0;
    for (const Cell &cell : Cells) {
      if (cell.Blocked != 0)
        continue;
      double &f = (*raster.Fraction)[cell.Row][cell.Column];
      double &code = (*raster.Codes)[cell.Row][cell.Column];
      const double nf = f + per;
      // A cell that would drop below 0 is removed whole. Its fraction is credited to the
      // remainder, which is negative when shrinking, and the cell takes the NoData code.
      if (nf < 0.0) {
        if (code >= 0.0) {
          remainder += f; // what the cell could give
          f = 0.0;
          code = raster.NoData;
        }
      } else if (code < 0.0) {
        continue;
      } else if (nf > 1.0) {
        f = 1.0;
        remainder -= per - (nf - 1.0);
      } else {
        f = nf;
        remainder -= per;
        k += 1.0;
      }
    }
    // Settled means either nearly everything was applied or this pass applied nearly nothing, so
    // another pass would not help.
    const bool settled =
        std::abs(remainder) <= kConvergence || std::abs(total - remainder) <= kConvergence;
    if (settled && pass < kMaxBandPasses)
      return remainder;
    // Reaching the fifth pass ends the loop with the error line, whether or not that pass settled.
    if (pass >= kMaxBandPasses) {
      if (messages.ErrorLine)
        messages.ErrorLine(
            "error: could not remove or add the required number of cells for the glacier");
      return remainder;
    }
    total = remainder;
  }
}

// --- The list ------------------------------------------------------------------------

bool DynamicGlaciers::HasSubbasin(long r, long c) const {
  return (*raster_.Subbasin)[r][c] != raster_.NoData;
}

// The pointer addresses an element of list_, and push_back in Append may reallocate the vector and
// so move it.
GlacierRecord *DynamicGlaciers::RecordOf(int code) {
  const auto found = index_.find(code);
  return found == index_.end() ? nullptr : &list_[found->second];
}

// The index entry is written before push_back, so it equals the new element's position. The shown
// callers append only after RecordOf found no record.
GlacierRecord &DynamicGlaciers::Append(int code, int subbasin) {
  GlacierRecord g;
  g.Code = code;
  g.CellSize = raster_.CellSize;
  g.VolumeCoefficient = p_.VAscaling;
  g.VolumeExponent = p_.VAexponent;
  g.BandCount = p_.NumElevBands;
  g.ExtraWeightBand0 = p_.ExtraWeightFactorBand0;
  g.Subbasin = subbasin;
  index_[code] = list_.size();
  list_.push_back(std::move(g));
  return list_.back();
}

// Adds the cell's glacierized area in km²: a 100 m cell with fraction 0.5 adds 10000 * 0.5 / 1e6 =
// 0.005. The first cell always sets both range limits; later cells widen the range only when
// trackRange is set.
void DynamicGlaciers::AddCell(GlacierRecord &g, long r, long c, double fraction, bool trackRange) {
  ++g.CellCount;
  g.Area += g.CellSize * g.CellSize * fraction / kSquareMetresPerKm2;
  const double z = (*raster_.Elevation)[r][c];
  if (g.CellCount == 1) {
    g.MinimumElevation = z;
    g.MaximumElevation = z;
  } else if (trackRange) {
    if (z > g.MaximumElevation)
      g.MaximumElevation = z;
    else if (z < g.MinimumElevation)
      g.MinimumElevation = z;
  }
}

// Lists only cells with positive fraction and positive code, and the first cell of a code fixes
// its subbasin. A cell of the same code in another subbasin stops the scan: the conflict is
// returned and the list stays partial. The range is widened only by cells whose firn total is
// exactly zero.
std::optional<SubbasinConflict> DynamicGlaciers::BuildGlacierList() {
  list_.clear();
  index_.clear();
  std::optional<SubbasinConflict> conflict;
  ForEachSubbasinCell([&](long r, long c) {
    const double f = (*raster_.Fraction)[r][c];
    const double g = (*raster_.Codes)[r][c];
    if (conflict || !(f > 0.0) || !(g > 0.0))
      return;
    const int s = CodeOf((*raster_.Subbasin)[r][c]);
    GlacierRecord *record = RecordOf(CodeOf(g));
    if (record == nullptr)
      record = &Append(CodeOf(g), s);
    if (record->Subbasin != s) {
      conflict = {record->Code, record->Subbasin, r, c, (*raster_.Subbasin)[r][c]};
      return;
    }
    AddCell(*record, r, c, f, (*raster_.FirnTotal)[r][c] == 0.0);
  });
  return conflict;
}

// The bands use the elevation range gathered by BuildGlacierList, so that method must run first.
// The area returned with the volume replaces the summed cell area.
void DynamicGlaciers::SetInitialVolumes() {
  for (GlacierRecord &g : list_) {
    const VolumeArea va = InitialVolumeArea(g.Area, p_.VAscaling, p_.VAexponent);
    // The first yearly balance starts from these.
    g.NewVolume = g.OldVolume = va.Volume;
    g.Area = g.OldArea = va.Area;
    g.BuildElevationBands();
  }
  AssignGlacierCells(-1);
}

// index_ is ordered, so its last key is the highest code: codes 1, 4 and 7 give 8.
int DynamicGlaciers::NextCode() const {
  // With no glacier listed the first code is 1.
  return index_.empty() ? 1 : index_.rbegin()->first + 1;
}

// Cells coded below -1, such as the default NoData, are ignored. A cell of a listed, non-negative
// code is counted when selected. Any other cell becomes a new glacier cell whatever code is
// selected: a -1 marker first takes the code of the first neighbour (direct ones, then diagonals)
// with a positive code in the same subbasin, or else a fresh code. The cell's fraction becomes
// RelSizeNewGlacier, and its code is copied into CodesOld.
void DynamicGlaciers::GlacierStatistics(int code, bool trackRange) {
  ForEachSubbasinCell([&](long r, long c) {
    double &g = (*raster_.Codes)[r][c];
    if (g < -1.0)
      return;
    const double f = (*raster_.Fraction)[r][c];
    if (GlacierRecord *record = RecordOf(CodeOf(g)); record != nullptr && g >= 0.0) {
      if (code < 0 || CodeOf(g) == code)
        AddCell(*record, r, c, f, trackRange);
      return;
    }
    if (g == -1.0) {
      const double zone = (*raster_.Subbasin)[r][c];
      // NextCode is read for each marker, so a marker whose earlier-scanned neighbour already got
      // a code joins that glacier instead of starting another.
      double found = static_cast<double>(NextCode());
      for (const Offset &o : kNeighbours) {
        const long nr = r + o.dr;
        const long nc = c + o.dc;
        if (Inside(nr, nc) && (*raster_.Codes)[nr][nc] > 0.0 &&
            (*raster_.Subbasin)[nr][nc] == zone) {
          found = (*raster_.Codes)[nr][nc];
          break;
        }
      }
      g = found;
    }
    (*raster_.CodesOld)[r][c] = g;
    (*raster_.Fraction)[r][c] = p_.RelSizeNewGlacier;
    GlacierRecord *record = RecordOf(CodeOf(g));
    if (record == nullptr)
      record = &Append(CodeOf(g), CodeOf((*raster_.Subbasin)[r][c]));
    AddCell(*record, r, c, p_.RelSizeNewGlacier, (*raster_.FirnTotal)[r][c] == 0.0);
  });
}

// Only the four direct neighbours count, and positions outside the raster never make a border.
bool DynamicGlaciers::IsBorder(long r, long c, double code) const {
  for (const Offset &o : kBorder) {
    const long nr = r + o.dr;
    const long nc = c + o.dc;
    if (Inside(nr, nc) && (*raster_.Codes)[nr][nc] != code)
      return true;
  }
  return false;
}

// Band cells form the changeable edge of a glacier: positive fraction, no firn, and either partly
// covered or on the border. A selected glacier left with no band cell gets a second scan that
// ignores firn and takes cells with fraction in [0,1) or on the border.
void DynamicGlaciers::AssignGlacierCells(int code) {
  const auto selected = [code](const GlacierRecord &g) { return code < 0 || g.Code == code; };
  for (GlacierRecord &g : list_)
    if (selected(g))
      g.EmptyBands();
  ForEachSubbasinCell([&](long r, long c) {
    const double f = (*raster_.Fraction)[r][c];
    const double g = (*raster_.Codes)[r][c];
    if (!(f > 0.0) || !(g > 0.0) || (*raster_.FirnTotal)[r][c] > 0.0)
      return;
    if (!(f < 1.0) && !IsBorder(r, c, g))
      return;
    GlacierRecord *record = RecordOf(CodeOf(g));
    if (record != nullptr && selected(*record))
      record->AddCellToBand(r, c, (*raster_.Elevation)[r][c]);
  });
  for (GlacierRecord &record : list_) {
    if (!selected(record) || record.CellsInBands > 0)
      continue;
    for (long r = 1; r <= raster_.Rows; ++r)
      for (long c = 1; c <= raster_.Columns; ++c) {
        if (!HasSubbasin(r, c) || (*raster_.Codes)[r][c] != record.Code)
          continue;
        const double f = (*raster_.Fraction)[r][c];
        if ((f >= 0.0 && f < 1.0) || IsBorder(r, c, record.Code))
          record.AddCellToBand(r, c, (*raster_.Elevation)[r][c]);
      }
  }
}

// Runs up to four scans and stops after the first that claims a cell. Scans 1 and 2 take cells
// with fraction exactly 0, and scans 3 and 4 take any fraction at or below 0. Scans 1 and 3 also
// need a negative code and a firn-free neighbour. The neighbour must be a fully covered cell of
// this glacier in the same subbasin. Claimed cells get fraction 0, so they never act as neighbours
// in the same scan.
void DynamicGlaciers::GrowGlacier(int code) {
  GlacierRecord *record = RecordOf(code);
  if (record == nullptr)
    return;
  record->EmptyBands();
  const int levels = raster_.FirnLevels;
  for (int scan = 1; scan <= 4; ++scan) {
    const bool firnFreeOnly = scan == 1 || scan == 3;
    const bool negativeCodeOnly = scan == 1 || scan == 3;
    const bool exactlyZero = scan <= 2;
    bool claimed = false;
    ForEachSubbasinCell([&](long r, long c) {
      double &f = (*raster_.Fraction)[r][c];
      double &g = (*raster_.Codes)[r][c];
      if (exactlyZero ? f != 0.0 : f > 0.0)
        return;
      if (negativeCodeOnly && !(g < 0.0))
        return;
      const double zone = (*raster_.Subbasin)[r][c];
      const Offset *match = nullptr;
      for (const Offset &o : kDirect) {
        const long nr = r + o.dr;
        const long nc = c + o.dc;
        if (Inside(nr, nc) && (*raster_.Subbasin)[nr][nc] == zone &&
            (*raster_.Fraction)[nr][nc] == 1.0 && (*raster_.Codes)[nr][nc] == code &&
            (!firnFreeOnly || (*raster_.FirnTotal)[nr][nc] < kFirnFree)) {
          match = &o;
          break;
        }
      }
      if (match == nullptr)
        return;
      claimed = true;
      f = 0.0;
      g = code;
      record->AddCellToBand(r, c, (*raster_.Elevation)[r][c]);
      double *firn = (*raster_.Firn)[r][c];
      // A cell grown beside firn-free ice starts with no firn. Otherwise it copies the neighbour's
      // total: 80 over 4 levels gives 20 each, with level 0 holding 80.
      if (firnFreeOnly) {
        (*raster_.FirnTotal)[r][c] = 0.0;
        for (int l = 0; l <= levels; ++l)
          firn[l] = 0.0;
      } else {
        // The neighbour's firn, spread evenly over the layers.
        const double total = (*raster_.FirnTotal)[r + match->dr][c + match->dc];
        (*raster_.FirnTotal)[r][c] = total;
        firn[0] = total;
        for (int l = 1; l <= levels; ++l)
          firn[l] = total / levels;
      }
    });
    if (claimed)
      return;
  }
}

// --- The yearly balance ------------------------------------------------------------

void DynamicGlaciers::Log(const std::string &text) const {
  if (messages_.Entry)
    messages_.Entry(text);
}

// The reset keeps the recount from adding to old counts. GlacierStatistics also turns markers and
// unlisted cells of every glacier into glacier cells.
void DynamicGlaciers::ResizeGlacier(GlacierRecord &g, double remaining) {
  g.ResetStatistics();
  if (remaining > 0.0) {
    Log("DEBUG: growing the glacier...");
    GrowGlacier(g.Code);
  } else {
    Log("DEBUG: shrinking the glacier...");
  }
  // The elevation range is tracked, so that the bands span the glacier.
  GlacierStatistics(g.Code, true);
  // No cell was counted, so the statistics are reset and taken once more before the bands are
  // built.
  if (g.MinimumElevation == kNoMinimum) {
    g.ResetStatistics();
    GlacierStatistics(g.Code, true);
  }
  g.BuildElevationBands();
  AssignGlacierCells(g.Code);
}

void DynamicGlaciers::SettleGlacier(GlacierRecord &g, std::size_t position) {
  if (g.NewVolume <= kMinimumVolume)
    g.NewVolume = kMinimumVolume;
  g.Area = AreaFromVolume(g.NewVolume, p_.VAscaling, p_.VAexponent);
  g.RemainderSum = 0.0;
  // The area change becomes a count of cells: 0.02 km² more on 100 m cells is 1e6 * 0.02 / 10000 =
  // 2 cells.
  g.CellsToChange = kSquareMetresPerKm2 * (g.Area - g.OldArea) / (g.CellSize * g.CellSize);
  g.ChangePerCell(*raster_.Fraction);
  Log(Concat("DEBUG: ", "Glacier:\t", position, "\n", "Old Volume:\t", g.OldVolume, "\n",
             "New Volume:\t", g.NewVolume, "\n", "Old Area:\t", g.OldArea, "\n", "New Area:\t",
             g.Area, "\n"));
  int passes = 0;
  // Each pass recomputes blocking and the change per cell, then carries whatever the bands could
  // not take into the next pass. A glacier with no bands, no changeable cell or a leftover is
  // resized first; it grows when the leftover is positive.
  while (std::abs(g.CellsToChange) > kConvergence) {
    const GlacierRecord::Change change = g.ChangePerCell(*raster_.Fraction);
    bool resize = g.Bands.empty() || change.Changeable == 0;
    if (!resize) {
      Log(Concat("DEBUG: ", "number of cells to add: \t", g.CellsToChange, "\n",
                 "number of changeable cells: \t", change.Changeable, "\n",
                 "fraction of cells to add per iteration: \t", change.PerCell));
      double remaining = 0.0;
      // Band L is applied once for every K from L up, and band 0 another ExtraWeightBand0 times
      // per K. With three bands and one extra, bands 0, 1 and 2 get 6, 2 and 1 applications, the
      // same weights ChangePerCell divided by, so an unclipped spread sums to CellsToChange.
      for (std::size_t K = 0; K < g.Bands.size(); ++K) {
        g.RemainderSum = 0.0;
        for (std::size_t L = 0; L <= K; ++L) {
          g.RemainderSum += g.Bands[L].DistributeChange(change.PerCell, raster_, messages_);
          if (L == 0)
            for (int e = 0; e < g.ExtraWeightBand0; ++e)
              g.RemainderSum += g.Bands[0].DistributeChange(change.PerCell, raster_, messages_);
        }
        remaining += g.RemainderSum;
      }
      g.CellsToChange = remaining;
      resize = std::abs(remaining) > kConvergence;
    }
    if (resize)
      ResizeGlacier(g, g.CellsToChange);
    // Stops after kMaxGlacierPasses passes and keeps whatever change was applied.
    if (++passes == kMaxGlacierPasses) {
      Log(Concat("WARNING: \n----------- WARNING: ----------\nThere were too many iterations "
                 "when trying to remove or add glacier areas for glacier",
                 position, "\n-----------------------------\n"));
      break;
    }
  }
  Log(Concat("DEBUG: ", "---------------------------------\n\n"));
  // The settled area and volume are where next year's balance starts.
  g.OldArea = g.Area;
  g.OldVolume = g.NewVolume;
}

// Statistics, bands and band cells are rebuilt from the grids before any volume is summed or any
// change is spread.
void DynamicGlaciers::GlacierBalance() {
  for (GlacierRecord &g : list_) {
    g.ResetStatistics();
    g.NewVolume = g.OldVolume;
  }
  // The elevation range is tracked, so that the bands span each glacier and
  // the lowest band changes most.
  GlacierStatistics(-1, true);
  // Records appended by the statistics pass start at zero volume, so their new volume is only
  // their cell sum.
  for (std::size_t i = 0; i < list_.size(); ++i) {
    GlacierRecord &g = list_[i];
    if (g.MinimumElevation == kNoMinimum) {
      g.ResetStatistics();
      GlacierStatistics(g.Code, true);
    }
    list_[i].BuildElevationBands();
  }
  AssignGlacierCells(-1);
  const double cellArea = raster_.CellSize * raster_.CellSize / kSquareMetresPerKm2;
  for (long r = 1; r <= raster_.Rows; ++r)
    for (long c = 1; c <= raster_.Columns; ++c) {
      const double f = (*raster_.Fraction)[r][c];
      const double code = (*raster_.Codes)[r][c];
      if (!HasSubbasin(r, c) || !(f >= 0.0) || !(code >= 0.0))
        continue;
      // Each cell's volume change in 10^6 m³ is the mass balance difference in mm, divided by
      // kMassBalanceDivisor, scaled by the fraction, turned into metres and multiplied by km². For
      // example, -850 mm on a full 100 m cell gives -850 / 0.85 / 1000 * 0.01 = -0.01.
      if (GlacierRecord *g = RecordOf(CodeOf(code)); g != nullptr)
        g->NewVolume += ((*raster_.MassBalance)[r][c] - (*raster_.OldMassBalance)[r][c]) /
                        kMassBalanceDivisor * f / 1000.0 * cellArea;
    }
  Log("DEBUG: Glacierbalance\n");
  // Glaciers settle in list order, and each one sees the grids as the previous ones left them.
  for (std::size_t p = 0; p < list_.size(); ++p)
    SettleGlacier(list_[p], p);
}

void DynamicGlaciers::RedistributeGlacierMassBalance(int code) {
  // Negative and NaN values are rejected before truncation, so -0.5 is not taken as code 0.
  const auto selectedRecord = [&](double value) -> GlacierRecord * {
    if (!(value >= 0.0))
      return nullptr;
    GlacierRecord *g = RecordOf(CodeOf(value));
    return g != nullptr && (code < 0 || g->Code == code) ? g : nullptr;
  };
  for (GlacierRecord &g : list_)
    if (code < 0 || g.Code == code)
      g.LostMassBalance = g.OldFractionSum = g.NewFractionSum = 0.0;
  ForEachSubbasinCell([&](long r, long c) {
    const double old = (*raster_.CodesOld)[r][c];
    if (GlacierRecord *g = selectedRecord(old); g != nullptr) {
      const double mb = (*raster_.MassBalance)[r][c];
      const double fOld = (*raster_.FractionOld)[r][c];
      // A cell that changed code lost its whole old share. Otherwise only the drop in fraction
      // counts, which is negative where the cell grew.
      g->LostMassBalance +=
          (*raster_.Codes)[r][c] != old ? mb * fOld : (fOld - (*raster_.Fraction)[r][c]) * mb;
      g->OldFractionSum += fOld;
    }
    if (GlacierRecord *g = selectedRecord((*raster_.Codes)[r][c]); g != nullptr)
      g->NewFractionSum += (*raster_.Fraction)[r][c];
  });
  // For example, a lost total of 30 over a new fraction sum of 1.5 gives 20, which is added to
  // every current cell of the glacier. With no current fraction, nothing is added.
  for (GlacierRecord &g : list_)
    if (code < 0 || g.Code == code)
      g.MassBalancePerFraction =
          g.NewFractionSum > 0.0 ? g.LostMassBalance / g.NewFractionSum : 0.0;
  // This runs only after all sums are complete, because the first scan reads the mass balance that
  // this loop changes.
  for (long r = 1; r <= raster_.Rows; ++r)
    for (long c = 1; c <= raster_.Columns; ++c)
      if (HasSubbasin(r, c))
        if (GlacierRecord *g = selectedRecord((*raster_.Codes)[r][c]); g != nullptr)
          (*raster_.MassBalance)[r][c] += g->MassBalancePerFraction;
}

} // namespace tavro::glacier
