// What a registry name stands for in the catalogue (an entry's own name, or a
// member of a numbered family), and whether a module is the producer the
// catalogue names: the shared knowledge of the contract's declarations and of
// its check.
#pragma once

#include "module/catalogue/grid_entry.h"

#include <string_view>

namespace tavro::catalogue {

// The catalogue entry a name stands for, and the member number when the name
// is one of a numbered family ("throughfall0"); no entry when the catalogue
// does not know the name.
struct NamedEntry {
  const GridEntry *Entry = nullptr;
  int Number = -1;
};
NamedEntry EntryNamed(std::string_view name);

// Whether a registry name is the entry's own name or that of a member of its
// numbered family ("throughfall0" of "throughfall").
bool IsNameOf(const GridEntry &entry, std::string_view name);

// Whether the module of that name writes the entry as the catalogue's
// producer. A module's entries name the module itself (its section's name,
// the FixedName of its class), so that a new module needs no other table.
// Two producers are no single module: "meteo", the interpolator of the
// variable (named as the grid it writes, `written`) or the regional
// superposition, and "set-up", the set-up object.
bool IsCataloguesProducer(std::string_view module, const GridEntry &entry,
                          std::string_view written);

// Whether the object of that name is the set-up, which registers the grids
// of the grid list (also under a name a module produces when the module is
// off).
bool IsSetUp(std::string_view module);

} // namespace tavro::catalogue
