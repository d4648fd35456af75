// The catalogue entry of a registry name, and the producer word of a module.
#include "module/catalogue/named_entry.h"

#include "module/catalogue/grid_catalogue.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace tavro::catalogue {
namespace {

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// The modules' names (their sections) and the words the catalogue's entries
// give as their producer.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kProducerWords{{
    {"defaults", "set-up"},
    {"snow_model", "snow"},
    {"interception_model", "interception"},
    {"evapotranspiration", "evapotranspiration"},
    {"radiation_correction", "radiation correction"},
    {"unsatzon_model", "soil"},
    {"irrigation", "soil"},
    {"SiltingUpModel", "silting-up"},
    {"SurfaceRoutingModel", "surface routing"},
    {"groundwater_flow", "groundwater"},
    {"routing_model", "routing"},
    {"RegionalSuperposition", "meteo"},
}};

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

std::string_view ProducerWordOf(std::string_view module, std::string_view written) {
  for (const auto &[name, word] : kProducerWords)
    if (name == module || word == module) // a module may go by its word (a test's double)
      return word;
  // An interpolator registers its variable under its own name.
  return module == written ? std::string_view("meteo") : std::string_view();
}

} // namespace tavro::catalogue
