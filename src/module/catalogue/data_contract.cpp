// The declarations of the data contract, the check of its graph with the
// DEBUG listing, and the halo refresh that follows a producer's publish.
#include "module/catalogue/data_contract.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/named_entry.h"
#include "module/catalogue/neighbour_read_check.h"
#include "raster/parallel/strip_exchange.h"

#include <algorithm>

namespace tavro {
namespace {

// Cell leaves the switch and falls through to the final return, which also catches any value the
// switch does not name, so every path returns a word.
std::string_view LocationWord(catalogue::Location where) {
  switch (where) {
  case catalogue::Location::Layer:
    return "layer";
  case catalogue::Location::Subbasin:
    return "subbasin";
  case catalogue::Location::Cell:
    break;
  }
  return "cell";
}

// The first grid of the read that the registry does not hold: the entry's
// own name, or the first of its numbered grids; empty when all are there.
std::string FirstUnheld(const catalogue::GridEntry &entry, DataContract::Layers numbered,
                        const GridRegistry &registry) {
  // An empty range (the default First 0, Last -1) means the entry is read by its own name;
  // FindGrid returning a positive index counts as held, anything else as missing.
  if (numbered.Last < numbered.First)
    return registry.FindGrid(entry.Name, true) > 0 ? std::string() : std::string(entry.Name);
  // Members are checked in number order, so for numbers 0..2 with only the second one absent, the
  // name for number 1 is returned and the error names the lowest missing member.
  for (int k = numbered.First; k <= numbered.Last; ++k) {
    std::string name = catalogue::NumberedName(entry, k);
    if (registry.FindGrid(name, true) <= 0)
      return name;
  }
  return {};
}

// The module that writes the entry, the set-up when the registry holds it
// (every numbered grid of it that is read) without a writing module, or empty
// when nothing produces it.
std::string ProducerOf(const std::vector<DataContract::Write> &writes,
                       const catalogue::GridEntry &entry, DataContract::Layers numbered,
                       const GridRegistry &registry) {
  // Rewrites never count here. Each distinct producing module is appended with ", " between them,
  // and Check treats that separator as the sign of a second producer.
  std::string producers;
  for (const DataContract::Write &write : writes)
    if (write.How == DataContract::Kind::Produces && write.Entry.Name == entry.Name &&
        producers.find(write.Module) == std::string::npos)
      producers += (producers.empty() ? "" : ", ") + write.Module;
  // The registry is consulted only when no module produces the entry: if every grid of the read is
  // held, the set-up stands in as producer, so a required read of a grid-list grid passes.
  if (producers.empty() && FirstUnheld(entry, numbered, registry).empty())
    producers = DataContract::kSetUpProducer;
  return producers;
}

// The numbers that the reads of the entry take (the first read that names
// some), for the listing.
DataContract::Layers NumbersRead(const std::vector<DataContract::Read> &reads,
                                 const catalogue::GridEntry &entry) {
  // Only a read with a non-empty range counts, and the first one wins; other modules' ranges of
  // the same entry are not joined into the listing.
  for (const DataContract::Read &read : reads)
    if (read.Entry.Name == entry.Name && read.Numbered.Last >= read.Numbered.First)
      return read.Numbered;
  return {};
}

// `missing` comes from FirstUnheld, so for a numbered read it is the first absent member rather
// than the family's name.
std::string MissingProducerEntry(const DataContract::Read &read, const std::string &missing) {
  return Concat("\n---------------- !!! ERROR !!!  --------------------------\n", missing,
                " not found in memory,\nThese data are needed within ", read.Module,
                " \nno module produces ", missing,
                " and it is no standard grid of the set-up nor an interpolated variable,\n"
                "please read it in as a standardfile or switch on the module that produces it,\n"
                "-----------------------------------------------------------\n");
}

// `producers` is the comma-joined list from ProducerOf, so the message names every producing
// module at once.
std::string DoubleProducerEntry(const catalogue::GridEntry &entry, const std::string &producers) {
  return Concat("\n---------------- !!! ERROR !!!  --------------------------\n", entry.Name,
                " is produced by more than one module: ", producers,
                "\nonly one module may write a shared grid; switch off all but one of them,\n"
                "-----------------------------------------------------------\n");
}

std::string WriterNotProducerEntry(const catalogue::GridEntry &entry, std::string_view module) {
  return Concat("\n---------------- !!! ERROR !!!  --------------------------\n", entry.Name,
                " is written by ", module, ", but the catalogue names ", entry.Producer,
                " as its producer;\nlet ", entry.Producer, " write it, or correct the producer of ",
                entry.Name, " in the catalogue,\n",
                "-----------------------------------------------------------\n");
}

// Two different entries meet here: `registered` is the registry slot (identifier and registering
// module), while `entry` is the catalogue entry that EntryNamed found for that identifier.
std::string UndeclaredWriteEntry(const GridEntry &registered, const catalogue::GridEntry &entry) {
  return Concat("\n---------------- !!! ERROR !!!  --------------------------\n",
                registered.Identifier, " is registered by ", registered.RegisteredBy,
                ", but no module declares it written (the catalogue names ", entry.Producer,
                " as the producer of ", entry.Name,
                ");\nregister it through the module's contract (Declare().Registers), which "
                "declares the write,\n"
                "-----------------------------------------------------------\n");
}

// Whether the catalogue lets the registry hold the entry without a module that
// declares it written: the set-up's grids and the interpolated variables.
bool ProducedOutsideModules(const catalogue::GridEntry &entry) {
  return entry.Producer == catalogue::kSetUp || entry.Producer == catalogue::kMeteo;
}

// A read with neighbours that is also optional by module M shows as "M (with neighbours) (if
// present)".
std::string ReaderText(const DataContract::Read &read) {
  std::string text = read.Module;
  if (read.Halo == DataContract::Neighbours::Yes)
    text += " (with neighbours)";
  if (read.Needed == DataContract::Need::Optional)
    text += " (if present)";
  return text;
}

} // namespace

void DataContract::Reads(std::string_view module, const catalogue::GridEntry &entry,
                         Neighbours halo, Need need, Layers numbered) {
  // The family's own name ("landuse") and its members ("landuse0") are other
  // grids; members of different need stay apart, or an optional member beside
  // required ones would become required.
  const bool numberedRead = numbered.Last >= numbered.First;
  // Unnumbered reads of one module and entry merge whatever their need, so a required declaration
  // turns an earlier optional one into a required one; numbered and unnumbered reads of one family
  // never merge.
  const auto same = std::find_if(reads_.begin(), reads_.end(), [&](const Read &read) {
    const bool numberedSame = read.Numbered.Last >= read.Numbered.First;
    return read.Module == module && read.Entry.Name == entry.Name && numberedRead == numberedSame &&
           (!numberedRead || read.Needed == need);
  });
  if (same == reads_.end()) {
    reads_.push_back(Read{std::string(module), entry, halo, need, numbered});
  } else {
    // Merging only widens: a later declaration without neighbours, or an optional one, leaves the
    // stored read as it was.
    if (halo == Neighbours::Yes)
      same->Halo = Neighbours::Yes;
    if (need == Need::Required)
      same->Needed = Need::Required;
    if (numbered.Last >= numbered.First) {
      if (same->Numbered.Last < same->Numbered.First)
        same->Numbered = numbered;
      // Ranges join into their span: 0..1 followed by 3..4 becomes 0..4, so number 2 is read too,
      // although no declaration named it.
      same->Numbered.First = std::min(same->Numbered.First, numbered.First);
      same->Numbered.Last = std::max(same->Numbered.Last, numbered.Last);
    }
  }
  // Before Seal, a grid published while no read took it with neighbours is waiting; this read may
  // take it, so it travels now, while the reading module is still being built. After Seal the list
  // is empty.
  if (halo == Neighbours::Yes && !waiting_.empty())
    SendWaitingNowRead();
}

void DataContract::Writes(std::string_view module, const catalogue::GridEntry &entry, Kind how) {
  // Each module holds at most one write per entry: a later Produces upgrades a stored Rewrites,
  // and a later Rewrites never downgrades a Produces.
  const auto same = std::find_if(writes_.begin(), writes_.end(), [&](const Write &write) {
    return write.Module == module && write.Entry.Name == entry.Name;
  });
  if (same == writes_.end()) {
    writes_.push_back(Write{std::string(module), entry, how});
    return;
  }
  if (how == Kind::Produces)
    same->How = Kind::Produces;
}

std::string_view DataContract::Intern(std::string_view name) {
  // The linear search makes equal names share one stored string, so repeated interning of one name
  // returns views of the same text.
  for (const std::string &held : names_)
    if (held == name)
      return held;
  return names_.emplace_back(name);
}

void DataContract::Check(const GridRegistry &registry, DiagnosticsLog &log) const {
  std::vector<std::string_view> listed;
  // Entries are listed once each by name: entries that are written come first, in declaration
  // order, followed by entries that are only read.
  const auto list = [&](const catalogue::GridEntry &entry) {
    if (std::find(listed.begin(), listed.end(), entry.Name) != listed.end())
      return;
    listed.push_back(entry.Name);
    // The producer shown uses the numbers of the first numbered read, so the set-up appears as
    // producer only when those members are all held.
    const std::string producer = ProducerOf(writes_, entry, NumbersRead(reads_, entry), registry);
    std::string readers;
    for (const Read &read : reads_)
      if (read.Entry.Name == entry.Name)
        readers += (readers.empty() ? "" : ", ") + ReaderText(read);
    log.FileOnlyEntry(4, Concat("data contract: ", entry.Name, " (", entry.Unit, ", per ",
                                LocationWord(entry.Where), ") produced by ",
                                producer.empty() ? std::string("nothing") : producer, ", read by ",
                                readers.empty() ? std::string("none") : readers));
  };
  for (const Write &write : writes_)
    list(write.Entry);
  for (const Read &read : reads_)
    list(read.Entry);

  // An empty range is passed because only the module list matters here; every producing write of a
  // doubled entry would throw, and the first one met ends the run.
  for (const Write &write : writes_) {
    const std::string producers = ProducerOf(writes_, write.Entry, Layers(), registry);
    if (write.How == Kind::Produces && producers.find(", ") != std::string::npos)
      ThrowFatal(log, GridRegistry::NotFoundExitCode, DoubleProducerEntry(write.Entry, producers));
  }
  // Optional reads are never fatal. Double producers are reported before missing ones, and
  // producer mismatches only after both.
  for (const Read &read : reads_)
    if (read.Needed == Need::Required &&
        ProducerOf(writes_, read.Entry, read.Numbered, registry).empty())
      ThrowFatal(log, GridRegistry::NotFoundExitCode,
                 MissingProducerEntry(read, FirstUnheld(read.Entry, read.Numbered, registry)));
  CheckProducers(registry, log);
}

void DataContract::CheckProducers(const GridRegistry &registry, DiagnosticsLog &log) const {
  // A module that writes a catalogue entry is the one the catalogue names.
  for (const Write &write : writes_)
    if (write.How == Kind::Produces && !write.Entry.Producer.empty() &&
        !catalogue::IsCataloguesProducer(write.Module, write.Entry, write.Entry.Name))
      ThrowFatal(log, GridRegistry::NotFoundExitCode,
                 WriterNotProducerEntry(write.Entry, write.Module));
  // A module's grid in the registry has its write declared.
  for (int index = 1; index <= GridRegistry::LastIndex; ++index) {
    // The slots run from index 1 to LastIndex, the same range RegisteredReadWithNeighbours scans.
    const GridEntry &registered = registry[index];
    if (registered.IsFree())
      continue;
    // What the set-up registered it read in (a grid of the grid list, also
    // under a name a module produces when the module does not run).
    if (registered.RegisteredBy.empty() || catalogue::IsSetUp(registered.RegisteredBy))
      continue;
    // An identifier that no catalogue entry matches is not checked, and neither is a grid the
    // catalogue gives to the set-up or the meteorology.
    const catalogue::NamedEntry named = catalogue::EntryNamed(registered.Identifier);
    if (named.Entry == nullptr || ProducedOutsideModules(*named.Entry))
      continue;
    // A Rewrites declaration does not count as declaring the write.
    const bool declared = std::any_of(writes_.begin(), writes_.end(), [&](const Write &write) {
      return write.How == Kind::Produces && write.Entry.Name == named.Entry->Name;
    });
    if (!declared)
      ThrowFatal(log, GridRegistry::NotFoundExitCode,
                 UndeclaredWriteEntry(registered, *named.Entry));
  }
}

bool DataContract::ReadWithNeighbours(const catalogue::GridEntry &entry) const {
  // The match is by entry name only: a read of any numbers of the family counts, including an
  // unnumbered one.
  return std::any_of(reads_.begin(), reads_.end(), [&](const Read &read) {
    return read.Halo == Neighbours::Yes && read.Entry.Name == entry.Name;
  });
}

namespace {

// Whether a read with neighbours takes the grid of that name: the entry's
// own, or a member of the numbers it reads.
bool TakesWithNeighbours(const DataContract::Read &read, std::string_view name) {
  if (read.Halo != DataContract::Neighbours::Yes)
    return false;
  if (read.Entry.Name == name)
    return true;
  // An empty range runs no iterations, so an unnumbered read matches only the entry's own name.
  for (int k = read.Numbered.First; k <= read.Numbered.Last; ++k)
    if (catalogue::NumberedName(read.Entry, k) == name)
      return true;
  return false;
}

} // namespace

bool DataContract::ReadWithNeighbours(std::string_view name) const {
  return std::any_of(reads_.begin(), reads_.end(),
                     [&](const Read &read) { return TakesWithNeighbours(read, name); });
}

bool DataContract::ReadWithNeighboursBy(std::string_view module, std::string_view name) const {
  return std::any_of(reads_.begin(), reads_.end(), [&](const Read &read) {
    return read.Module == module && TakesWithNeighbours(read, name);
  });
}

bool DataContract::RegisteredReadWithNeighbours(const Grid &grid,
                                                const GridRegistry &registry) const {
  // The match is by grid address, so a grid registered under several names is taken when any one
  // of those names is read with neighbours.
  for (int index = 1; index <= GridRegistry::LastIndex; ++index) {
    const GridEntry &entry = registry[index];
    if (!entry.IsFree() && entry.Data == &grid && ReadWithNeighbours(entry.Identifier))
      return true;
  }
  return false;
}

void DataContract::Published(const catalogue::GridEntry &entry, Grid &grid,
                             const MpiDecomposition *decomposition, DiagnosticsLog &log) {
  // Without a decomposition nothing happens, and nothing is queued either, so Seal will never send
  // this grid.
  if (decomposition == nullptr)
    return;
  // After Seal, a grid that no module reads with neighbours is neither exchanged nor kept.
  if (ReadWithNeighbours(entry))
    Exchange(grid, *decomposition, log);
  else if (!sealed_)
    waiting_.push_back(Waiting{std::string(entry.Name), &grid, decomposition, nullptr, &log});
}

void DataContract::Published(Grid &grid, const GridRegistry &registry,
                             const MpiDecomposition *decomposition, DiagnosticsLog &log) {
  if (decomposition == nullptr)
    return;
  if (RegisteredReadWithNeighbours(grid, registry))
    Exchange(grid, *decomposition, log);
  else if (!sealed_)
    waiting_.push_back(Waiting{std::string(), &grid, decomposition, &registry, &log});
}

void DataContract::Exchange(Grid &grid, const MpiDecomposition &decomposition,
                            DiagnosticsLog &log) const {
  // The check is looked up when the exchange runs, so grids sent from the waiting list use
  // whatever check is set at that moment.
  if (activeCheck_ != nullptr)
    activeCheck_->Lift(grid);
  ExchangeHalo(decomposition, grid, log);
  if (activeCheck_ != nullptr)
    activeCheck_->Restore(grid);
}

bool DataContract::WaitsForNeighbours(const Waiting &waiting) const {
  return waiting.Name.empty() ? RegisteredReadWithNeighbours(*waiting.Data, *waiting.Registry)
                              : ReadWithNeighbours(std::string_view(waiting.Name));
}

void DataContract::SendWaitingNowRead() {
  // In the order published; a grid published twice travels once, and its
  // later copies in the list go with it.
  std::vector<const Grid *> sent;
  std::vector<Waiting> still;
  for (const Waiting &each : waiting_) {
    // A grid that has already travelled is skipped, so each grid is exchanged at most once per
    // call.
    if (std::find(sent.begin(), sent.end(), each.Data) != sent.end())
      continue;
    // A waiting grid is kept only while no read takes it with neighbours.
    if (!WaitsForNeighbours(each)) {
      still.push_back(each);
      continue;
    }
    sent.push_back(each.Data);
    Exchange(*each.Data, *each.Decomposition, *each.Log);
  }
  // This also removes copies kept before the same grid was sent. With G published first under
  // unread name A, then under read name B: A's copy is kept, B's copy is sent, and then A's copy
  // is dropped here.
  std::erase_if(still, [&](const Waiting &each) {
    return std::find(sent.begin(), sent.end(), each.Data) != sent.end();
  });
  waiting_ = std::move(still);
}

void DataContract::Seal() {
  // Grids that a declared read takes travel first; the rest are dropped, since no reader will be
  // declared after the seal.
  SendWaitingNowRead();
  waiting_.clear();
  sealed_ = true;
}

} // namespace tavro
