// The values of the control-file section "[groundwater_flow]" after the flow
// control parameter and the time interval: the solver's settings, the number
// of layers, the control point, the switch that lets the ponds lift the
// heads, and the file names and writecodes of every layer.
#pragma once

#include <string>
#include <vector>

namespace tavro {

class modelobject;

// A file name and its writecode, as the section gives them.
struct GroundwaterFile {
  std::string name;
  int code = 0;
};

// The files of one layer the section names.
struct GroundwaterLayerFiles {
  GroundwaterFile heads, flowX, flowY, balance;
};

struct GroundwaterSection {
  static constexpr int ControlRowExitCode = 8;
  static constexpr int ControlColumnExitCode = 9;

  int method = 0;
  int maxIterations = 0;
  double maxErrorAllowed = 0.0;
  double alpha = 1.0;
  double sorParameter = 1.0; // not above 0: adapted per sweep
  int readGrid = 0;          // 1: the heads start from their grid files
  int layerCount = 0;
  int controlRow = 0; // 0 0: no control point
  int controlColumn = 0;
  std::string controlPointFileName;          // with the output directory put before it
  int pondUse = 0;                           // 1: the ponds lift the heads of layer 1
  std::vector<GroundwaterLayerFiles> layers; // 1..L at 0..L-1

  bool AdaptiveSor() const { return sorParameter <= 0.0; }
};

// Reads the section on from the module's open control file (positioned after
// the time interval) up to the control point file. A value that cannot be
// read, or a layer count below 1 or above what the grid registry holds with
// gridsPerLayer state grids per layer, is the control-file error (17); a
// control row or column outside the raster (0 0 stands for none) ends with
// its own code.
GroundwaterSection ReadGroundwaterSection(modelobject &module, int gridsPerLayer);

// Reads the files of every layer on from the line after the pond switch.
void ReadGroundwaterLayerFiles(modelobject &module, GroundwaterSection &section);

} // namespace tavro
