#!/usr/bin/env python3
"""A module reaches the grids others produce only through its contract.

Usage: lookups_only_through_contract.py FOLDER...

Fails, listing file and line, when code under the folders (comments left
out) does one of these outside the module contract's own files
(module/catalogue/module_contract.*, data_contract.*, neighbour_read_check.*):

- calls one of the registry's look-ups by name or a module's own wrapper of
  them: GetGridIndex, GetGridIndexOf3/4, FindGrid, Find, and functions named
  Needed, Required, Optional..., Lookup.... Such a look-up finds a grid
  without declaring the read, so the contract's check and the demand for
  grids would not see it. The contract's reads (Reads, ReadsIfPresent,
  ReadsRegistrySlot, ReadsFirstRegistrySlotOf) declare and return the grid in
  one call; ProbesRegistrySlot asks for presence and declares nothing.
- reads the registry by number ((*Registry)[2], (*owner_.Registry)[1], any
  other "Registry)[", registry[index], RegistryOf(object)[index]): the
  set-up's zone grid and elevation model are read as the entries kZoneGrid
  and kElevationModel, others by name. The
  set-up, which fills the registry, is not held to this (a folder named
  "setup").
- exchanges a halo by hand (ExchangeHalo, ExchangeStackHalo, BeginHalo, the
  index-based MPIExchange...Halo, and the exchanges in cell order
  ReceiveHaloOfEarlierOwners / SendHaloToLaterHolders): a producer publishes
  what it wrote through its contract (Publishes), which refreshes the halo
  when some module declared a read with neighbours; a module's own fields go
  through RefreshOwnHalo or BeginOwnHalo, which refuse another module's grid.

The few places that must do one of these for a reason of their own are
listed in LISTED below, each with its reason; the scan prints them.
"""

import pathlib
import re
import sys

from cpp_source import without_comments

LOOKUP = re.compile(
    r"\b(GetGridIndex|GetGridIndexOf[34]|FindGrid|Find|Needed|Required|Optional\w*|Lookup\w*)\s*\(")
HALO = re.compile(
    r"\b(ExchangeHalo|ExchangeStackHalo|BeginHalo|MPIExchangeHalo|MPIExchangeStackHalo|"
    r"ReceiveHaloOfEarlierOwners|SendHaloToLaterHolders)\s*\(")
BY_NUMBER = re.compile(
    r"((?:\(\*[\w.>-]*)?\bRegistry\)+|\bRegistry->operator|\bregistry_?|\bRegistryOf\([^()]*\)|"
    r"\bRegistry\(\))"
    r"\s*\[")
SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}

# The contract's own files: the door itself.
CONTRACT_FILES = re.compile(
    r"module/catalogue/(module_contract|data_contract|neighbour_read_check)\.(h|cpp)$")

# (path ending, kind) -> why the place may do it.
LISTED = {
    ("lateral/strip_plan_curvature.cpp", "halo exchange"):
        "the plan curvature is filled in the cells' order across processes: a field of its own, "
        "not yet a grid of the registry",
    ("module/modelobject_exchange.cpp", "halo exchange"):
        "BeginOwnHalo itself: the door of a module's own fields",
    ("module/modelobject_grid_reading.cpp", "halo exchange"):
        "a grid read from a file has its halo filled as it is read, before anyone reads it",
    ("module/modelobject.cpp", "registry read by number"):
        "AddGrid records the registering module in the slot it registered",
    ("module/modelobject_grid_files.cpp", "registry read by number"):
        "a module's own registered stack, found by the index it registered it at",
    ("module/modelobject_exchange.cpp", "registry read by number"):
        "the exchange of a module's own registered grids by the indices it registered them at",
    ("module/grid_demand.cpp", "registry read by number"):
        "the demand for grids walks every slot once the run is built",
    ("module/output/grid_output.cpp", "registry read by number"):
        "the output by writecode of a module's own registered grids, by the indices it "
        "registered them at",
    ("module/catchment_cells.cpp", "registry read by number"):
        "the catchment's cells cut every registered grid to its rows",
    # A module's own grids, by the index it registered them at.
    ("landsurface/interception_model.cpp", "registry read by number"):
        "the identifiers of its own registered grids, for its state file",
    ("landsurface/snow_model_step.cpp", "registry read by number"):
        "the identifiers of its own registered grids, for its state file",
    ("soil/unsatzon_runoff.cpp", "registry read by number"):
        "the identifiers of its own registered grids, for its state file",
    ("routing/routing_lakes.cpp", "registry read by number"):
        "the lake exchange gathers the grids its contract's reads returned, by the indices "
        "RegistryIndexOf gave, which key its copies; a grid let go since is refused there",
}


def kind_is_module_layer_registration(path, kind):
    return kind.startswith("registry") and "setup" in path.parts


def findings(path):
    text = without_comments(path.read_text(encoding="utf-8", errors="replace"))
    for number, line in enumerate(text.splitlines(), start=1):
        for match in LOOKUP.finditer(line):
            yield number, match.group(1) + "(...)", "look-up"
        for match in HALO.finditer(line):
            yield number, match.group(1) + "(...)", "halo exchange"
        for match in BY_NUMBER.finditer(line):
            # A fixed number is a set-up's entry read around its name: never listed.
            fixed = re.match(r"\s*\d", line[match.end():]) is not None
            yield (number, match.group(0).strip() + "...]",
                   "registry entry by a fixed number" if fixed else "registry read by number")


def listed_reason(path, kind):
    text = path.as_posix()
    for (ending, listed_kind), reason in LISTED.items():
        if listed_kind == kind and text.endswith(ending):
            return reason
    return None


def main(folders):
    found, listed = [], set()
    for folder in folders:
        for path in sorted(pathlib.Path(folder).rglob("*")):
            if path.suffix not in SUFFIXES or CONTRACT_FILES.search(path.as_posix()):
                continue
            for number, name, kind in findings(path):
                if kind_is_module_layer_registration(path, kind):
                    continue
                reason = listed_reason(path, kind)
                if reason is not None:
                    listed.add((path.as_posix(), kind, reason))
                else:
                    found.append((path, number, name, kind))
    for path, number, name, kind in found:
        print(f"{path}:{number}: {kind} {name} outside the module's contract")
    if found:
        print(f"{len(found)} look-ups, registry reads by number or halo exchanges outside the "
              "contract; read through the module's ModuleContract (Declare().Reads(entry) and "
              "its kin, kZoneGrid and kElevationModel for the set-up's entries 1 and 2, "
              "ProbesRegistrySlot for presence), publish what it writes (Publishes), refresh "
              "its own fields with RefreshOwnHalo")
        return 1
    for path, kind, reason in sorted(listed):
        print(f"listed: {path}: {kind}: {reason}")
    print("every shared grid is read, and its halo refreshed, through a module's contract")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
