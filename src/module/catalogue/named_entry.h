// What a registry name stands for in the catalogue (an entry's own name, or a
// member of a numbered family), and the producer word of the catalogue that
// names a module: the shared knowledge of the contract's declarations and of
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

// The catalogue's producer word ("snow", "soil", "radiation correction", ...)
// of the module of that name; an interpolator, whose name is its variable's,
// and the regional superposition are "meteo"; a name that is a producer word
// itself stands for it. Empty for a module the catalogue names no grid of.
std::string_view ProducerWordOf(std::string_view module, std::string_view written);

} // namespace tavro::catalogue
