// The files of the grid registry's entries as the grid output will write them
// (every name each writecode digit makes: the grid itself, its date-stamped
// files, period sums and means, minimum, maximum and vegetation-period
// aggregates; a date-stamped or period file stands for all its dates), and the
// grids the set-up read from their files, for the run's check of its file
// names before the first step. No MPI.
#pragma once

#include "raster/output/output_file_collisions.h"

#include <string>
#include <vector>

namespace tavro {

class GridRegistry;

// Appends to uses, in registry order, the outputs of every entry holding data
// (names put behind outputDirectory) and the entries marked ReadFromFile
// (names put behind inputDirectory), each path normalised.
void AddRegistryFileUses(const GridRegistry &registry, const std::string &outputDirectory,
                         const std::string &inputDirectory, std::vector<FileUseEntry> &uses);

} // namespace tavro
