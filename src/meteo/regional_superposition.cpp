// Regional superposition: the section with its entity blocks and the step
// hooks over the entities.
#include "meteo/regional_superposition.h"

#include "kernel/control_file_reader.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "meteo/superposition/superposition_block.h"
#include "module/module_construction.h"

#include <cerrno>
#include <cstdlib>

namespace tavro {

namespace {
// Starts the module construction under the fixed name and returns those settings for the base
// class. The error out-parameter of BeginModuleConstruction is not looked at here.
ModuleSettings Named(const ModuleSettings &settings) {
  int unused = 0;
  return BeginModuleConstruction(unused, settings, RegionalSuperposition::FixedName);
}
} // namespace

RegionalSuperposition::RegionalSuperposition(const ModuleSettings &settings,
                                             const RegionTableRef &regions)
    : teilmodellklasse(Named(settings)), Regions(regions) {
  // Entities pushed before a later block, or the closing of the section, fails have already
  // registered their grids. They are released in the handler below before the exception goes on.
  try {
    if (FlowControl != 0)
      ReadEntities();
    CloseModuleSection(*this);
  } catch (...) {
    // No registry entry may outlive the entity that owns its grid.
    for (auto &entity : entities_)
      entity->ReleaseMemory();
    entities_.clear();
    throw;
  }
}

RegionalSuperposition::~RegionalSuperposition() = default;

// The line must hold "NumberOfEntities". The count is the text between the first '=' and the
// following ';'. For example, "NumberOfEntities = 3;" gives " 3", which strtol reads as 3 because
// it skips leading blanks. Zero is accepted and reads no block.
void RegionalSuperposition::ReadEntities() {
  const WholeLine line = ReadWholeLine(ControlFile().Handle(), ControlFileReader::MaxLineLength);
  if (line.text.find("NumberOfEntities") == std::string::npos)
    ThrowFatal(
        *Log, EntityCountExitCode,
        Concat("could not read \"NumberOfEntities\" keyword in section [", ModuleName, "]\n\n"));
  const std::size_t equals = line.text.find('=');
  // The search for ';' starts at the '=' so that a ';' earlier in the line is not taken. When '='
  // is missing, the test below fails anyway.
  const std::size_t semicolon = line.text.find(';', equals == std::string::npos ? 0 : equals);
  long count = -1;
  if (equals != std::string::npos && semicolon != std::string::npos) {
    const std::string value = line.text.substr(equals + 1, semicolon - equals - 1);
    char *end = nullptr;
    errno = 0;
    count = std::strtol(value.c_str(), &end, 10);
    // No digits, or a value out of long range, leaves count at -1, which the range test below
    // turns into the control-file error.
    if (end == value.c_str() || errno != 0)
      count = -1;
  }
  if (count < 0 || count > 100000)
    ThrowFatal(*Log, ControlFileExitCode,
               Concat("error in control file, section [", ModuleName,
                      "]: no number of entities in \"NumberOfEntities = N;\""));
  // The bound of 100000 above keeps the count within int.
  NumberOfEntities = static_cast<int>(count);
  // Blocks are read strictly one after another from the control file, so the count must match the
  // number of blocks that follow.
  for (int entity = 1; entity <= NumberOfEntities; ++entity)
    // Constructed (and its grid registered) before the next block is read.
    entities_.push_back(std::make_unique<cSuperposition>(*this, ReadBlock(entity)));
}

// Joins whole lines with no separator until the first line that contains '}'. That line is kept in
// full, including any text after the brace.
std::string RegionalSuperposition::ReadBlock(int entity) {
  std::string block;
  for (;;) {
    const WholeLine line = ReadWholeLine(ControlFile().Handle(), ControlFileReader::MaxLineLength);
    if (line.tooLong)
      ThrowFatal(*Log, ControlFileExitCode,
                 Concat("error in control file, section [", ModuleName, "]: a line of entity ",
                        entity, " is longer than ", ControlFileReader::MaxLineLength,
                        " characters"));
    block += line.text;
    if (line.text.find('}') != std::string::npos)
      return block;
    // Checked after the brace test, so a last line of the file that holds the '}' still closes the
    // block. The entity name in the message comes from the text gathered so far.
    if (line.atEnd)
      ThrowFatal(*Log, ControlFileExitCode,
                 Concat("error in control file, section [", ModuleName, "], entity ",
                        superposition::EntityName(block), " (number ", entity,
                        "): missing \"}\" before the end of the file"));
  }
}

void RegionalSuperposition::ComputeTimeStep(long hour, long day, long month, long year) {
  // The date is stored also when the module is off.
  SetActualStep(hour, day, month, year);
  if (FlowControl == 0)
    return;
  // List order matters: an entity that reads the grid of an earlier entity gets that grid already
  // computed for this step.
  for (auto &entity : entities_)
    entity->ComputeTimeStep(hour, day, month, year);
}

void RegionalSuperposition::WriteStepOutput() {
  // When the module is off, no entities were read, so the loops below would have nothing to do in
  // any case.
  if (FlowControl == 0)
    return;
  for (auto &entity : entities_)
    entity->WriteStepOutput();
}

void RegionalSuperposition::FlushStatistics() {
  if (FlowControl == 0)
    return;
  for (auto &entity : entities_)
    entity->FlushStatistics();
}

// A linear search over the entities' output grid indices. It returns false whenever the module is
// off, since the list is then empty.
bool RegionalSuperposition::ComputesGrid(int registryIndex) const {
  for (const auto &entity : entities_)
    if (entity->OutputGridIndex() == registryIndex)
      return true;
  return false;
}

void RegionalSuperposition::ReleaseMemory() {
  // Each entity releases its grid before clearing the list destroys the entities themselves.
  ReleaseOnce([this] {
    for (auto &entity : entities_)
      entity->ReleaseMemory();
    entities_.clear();
  });
}

} // namespace tavro
