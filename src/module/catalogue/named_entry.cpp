// The catalogue entry of a registry name, and whether a module is an entry's
// producer.
#include "module/catalogue/named_entry.h"

#include "module/catalogue/grid_catalogue.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tavro::catalogue {
namespace {

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// The two producers that are no module of their own. The set-up registers
// the grids of the grid list as the object that reads its section.
constexpr std::string_view kSetUpObject = "defaults";
// Besides the interpolators, the regional superposition writes the
// meteorological variables, each entity under its variable's name.
constexpr std::string_view kRegionalSuperposition = "RegionalSuperposition";

} // namespace

NamedEntry EntryNamed(std::string_view name) {
  NamedEntry family;
  for (const GridEntry *entry : kAllEntries) {
    if (entry->Name == name)
      return NamedEntry{entry, -1};
    // The longest family name that prefixes the name with digits after it.
    if (name.size() > entry->Name.size() && name.starts_with(entry->Name) &&
        AllDigits(name.substr(entry->Name.size())) &&
        (family.Entry == nullptr || entry->Name.size() > family.Entry->Name.size()))
      family = NamedEntry{entry, std::stoi(std::string(name.substr(entry->Name.size())))};
  }
  return family;
}

bool IsNameOf(const GridEntry &entry, std::string_view name) {
  if (entry.Name == name)
    return true;
  const NamedEntry named = EntryNamed(name);
  return named.Entry != nullptr && named.Number >= 0 && named.Entry->Name == entry.Name;
}

bool IsCataloguesProducer(std::string_view module, const GridEntry &entry,
                          std::string_view written) {
  if (module == entry.Producer)
    return true;
  if (entry.Producer == kMeteo) // an interpolator goes by its variable's name
    return module == written || module == kRegionalSuperposition;
  return entry.Producer == kSetUp && IsSetUp(module);
}

bool IsSetUp(std::string_view module) { return module == kSetUpObject || module == kSetUp; }

} // namespace tavro::catalogue
