"""The pond of every cell at the end of every day of the ponds mode,
recomputed from the water that reached it and the water that infiltrated.

    ponding_check.py MAX_POND

Runs in the folder of a run of four days on the wet surface (rain of 60 mm
a day at 15 degC on soils of ksat 1e-9 m/s) with ponds of at most MAX_POND
mm in every cell, which writes every day the ponds (ponding_), the fluxes
across the layers' lower bounds (q_do_, level 0 the surface's, negative
downwards), the throughfall below the canopy (throughfall_), the potential
transpiration of each land-use layer (etp_Layer_1_, etp_Layer_2_) and the
internal steps (number_of_substeps_), besides the statistics of the
silting-up module's direct runoff.

Every cell solves each day in one internal step. The pond of the day before
evaporates first, against the potential transpiration of the cell's
land-use layers in turn (the forest's and the grass's, the wheat's alone
on the fields), each taking what it can; what stays joins the day's
throughfall (no snow at 15 degC, no silting-up runoff: its table holds 0),
the soil takes what infiltrates, and the rest ponds up to MAX_POND, the
overflow running off:
    pond = min(pond' - evaporated + throughfall - infiltrated, MAX_POND).
On the first day the ponds start empty and stay below MAX_POND (the soil
takes some 25 to 40 mm into its unsaturated layers); on the others they
start full and the water left, some 100 mm, fills them again (their
evaporation, under 2 mm, decides nothing here). Each cell's pond is the formula's within 1e-9 mm (the grids' doubles
close to 1e-13 mm). Prints what differs and exits 1.
"""
import sys

from grid_files import finish
from soil_columns import ascii, stack

DAY_MS = 86400000.0  # one internal step of the day, ms: a rate in m/s times it is mm
LANDUSE_LAYERS = {100: 2, 200: 1}  # forest over grass, arable field (wheat alone)
TOLERANCE = 1e-9  # mm


def silting_up_runoff_is_zero():
    rows = [line.split() for line in open("direct_runoff_siltingup.stat").read().split("\n")[3:] if line.strip()]
    return len(rows) == 4 and all(float(v) == 0 for row in rows for v in row[4:])


def main():
    most = float(sys.argv[1])
    landuse = ascii("landuse.asc")
    failures, below, full = [], 0, 0
    if not silting_up_runoff_is_zero():
        failures.append("the silting-up module's direct runoff is not 0 on every day")
    pond_before = None
    for day in range(1, 5):
        stamp = "2012010%d.000" % day
        n, nodata, flux = stack("q_do_" + stamp)
        pond = stack("ponding_" + stamp)[2]
        throughfall, steps = stack("throughfall_" + stamp)[2], stack("number_of_substeps_" + stamp)[2]
        demand = [stack("etp_Layer_%d_%s" % (layer, stamp))[2] for layer in (1, 2)]
        for cell, got in enumerate(pond):
            if got == nodata:
                continue
            where = f"day {day}, row {cell // 12 + 1}, column {cell % 12 + 1}"
            if steps[cell] != 1:
                failures.append(f"{where}: {steps[cell]} internal steps, not one")
                continue
            water = pond_before[cell] if pond_before else 0.0
            for layer in range(LANDUSE_LAYERS[int(landuse[cell])]):
                water -= min(water, demand[layer][cell])
            left = water + throughfall[cell] + flux[cell * n] * DAY_MS
            expected = min(left, most)
            if left < most:
                below += 1
            else:
                full += 1
            if abs(got - expected) > TOLERANCE:
                failures.append(f"{where}: the pond holds {got!r} mm, not the {expected!r} mm of the water left "
                                f"({left!r} mm) up to {most} mm")
        pond_before = pond
    if below < 50 or full < 50:
        failures.append(f"{below} ponds below {most} mm, {full} full: the mode's ponds neither fill nor overflow")
    finish(failures[:10])


if __name__ == "__main__":
    main()
