# The demo's start state: sourced by scripts/run-demo and scripts/spin-up-demo.
#
# The demo year runs from a state in balance (examples/demo/start/, made by
# scripts/spin-up-demo): the end state of the same year run again and again,
# each time from the state the year before left. These functions edit a copy
# of examples/demo/demo.ctl so that a run writes every state at its end or
# reads its start from state/, and check that a state fits the demo's grids.

# The statistics and grids the water balance of a year (scripts/water-balance)
# reads, in the control file $1.
demo_balance_outputs() {
  # The water balance at the end reads its terms from statistics written every
  # step (code 2001): the storages as they stand at the end of a step, the
  # fluxes step by step.
  sed -E -i 's/^(rain|snow|etr|qice|qfirn|irr_sw|irr_gw|gwin|qgsr|si|snowstor|sb2|srstor)\.sta [0-9]+/\1.sta 2001/' "$1"
  # The water no statistic shows (the flow-time storages, the glaciers' and the
  # aquifer's below the first layer, the baseflow on its way to the columns) is
  # read from the storage content file and from the heads grid of the deep layer
  # written at the end of the run (write code ending in 3). The balance starts
  # after the first step, so the same run ended after its first step gives the
  # start.
  sed -E -i -e '/^heads2\.asc/{n;s/^50$/53/}' "$1"
  # The rain and snowfall the balance takes from the run sums of their grids
  # (write code 10), which keep the digits the statistics round away.
  sed -E -i -e '/^(rain|snow)\.asc/{n;s/^0$/10/}' "$1"
  # The tracers' balance reads their statistics every step (the runoff's
  # concentration, the irrigation water's) and their canopy, snow, soil and
  # aquifer grids written at the end of the run (grid code 3).
  sed -E -i 's/statcode = [0-9]+ gridcode = [0-9]+/statcode = 2001 gridcode = 3/' "$1"
}

# The states of every model, written at the end of the run (a write code
# ending in 3; what the code wrote over the run before, its tens, is kept),
# in double precision, so that the next year starts where this one ended.
demo_state_write() {
  local ctl=$1 name
  for name in si.asc ssolid.asc sliquid.asc sday.asc sage.asc snowstor.asc theta.stack hh.stack hgeo.stack \
    gwtheta.asc gwlevel.asc gwstand.asc qb.asc soiltemp.stack swes.stack swel.stack tsnow.stack uppersnow.asc \
    heads1.asc heads2.asc thsnow.stack hhsnow.stack hgsnow.stack thsnowlayer.stack denssnow.stack sdisp.asc \
    rainpause.asc ekin.asc tsbb.asc; do
    grep -Eq "^${name//./\\.}( |$)" "$ctl" || { echo "demo-start: no $name in $ctl" >&2; return 1; }
    # The layered snow's stacks (5, daily) and the top layer's grid (6) are
    # written at the end alone.
    sed -E -i "/^${name//./\\.}( |\$)/{n;s/^([1-9]?)[0-9]( .*)?\$/\\13\\2/}" "$ctl"
  done
  # The albedo the snow model set for the next step's evapotranspiration is
  # state as well: read back with the snow storages.
  sed -E -i -e 's/^SurfStorSiltingUp  SurfStorSiltingUp (.*) writecode = 0$/surfstor.asc  SurfStorSiltingUp \1 writecode = 3/' \
    -e 's/^albedo  albedo (.*)writecode = 0/albedo.asc  albedo \1writecode = 3/' \
    -e 's/(statcode = [0-9]+ gridcode = )0( path = trc_)/\13\2/' \
    -e 's|^DefaultOutputDirectory = |WriteDoubleGrids = 1\nDefaultOutputDirectory = |' "$ctl"
  grep -q '^surfstor.asc ' "$ctl" || { echo "demo-start: no SurfStorSiltingUp grid in $ctl" >&2; return 1; }
  grep -q '^albedo.asc  albedo .*writecode = 3' "$ctl" || { echo "demo-start: no albedo grid in $ctl" >&2; return 1; }
}

# Every model starts from the state in state/ (where the run then also finds
# the basin's grids, state/grids/).
demo_state_read() {
  local ctl=$1 line
  for line in "start from empty stores" "start without snow" "readgrid: initial state computed" \
    "heads: computed from the soil's groundwater table" "start without crust"; do
    grep -Eq "^0 +# $line" "$ctl" || { echo "demo-start: no \"$line\" in $ctl" >&2; return 1; }
    sed -E -i "s/^0( +# )$line/1\\1$line/" "$ctl"
  done
  sed -E -i -e 's/^(surfstor.asc|SurfStorSiltingUp)  SurfStorSiltingUp (.*)readcode = 0 /surfstor.asc  SurfStorSiltingUp \2readcode = 1 /' \
    -e 's|^DefaultOutputDirectory = |InitialStateDirectory = state/\nDefaultOutputDirectory = |' "$ctl"
}

# The files of a run's end state (in its output directory) that the next
# run reads.
demo_state_files() {
  (cd "$1" && ls -1 | grep -E '^(si(_Layer_[0-9]+)?|ssolid|sliquid|sday|sage|snowstor|albedo|gwtheta|gwlevel|gwstand|qb|uppersnow|heads[12]|heads[12]_old|sdisp|rainpause|ekin|tsbb|surfstor)\.asc$|\.stack$|^trc_.*\.stk$|^storage_content_0$')
}

# Whether the state in dir fits the demo's grids in grids: every grid and
# stack of the state has the rows, columns, corner and cell size of
# grids/zones.asc. Prints what does not fit.
demo_state_fits() {
  python3 - "$1" "$2" <<'EOF'
import glob, os, struct, sys
state, grids = sys.argv[1:3]
with open(os.path.join(grids, "zones.asc")) as f:
    head = dict(f.readline().split()[:2] for _ in range(6))
    basin = [v != head["NODATA_value"] for line in f for v in line.split()]
want = (int(head["ncols"]), int(head["nrows"]), float(head["xllcorner"]), float(head["yllcorner"]),
        float(head["cellsize"]))
bad = []
files = sorted(glob.glob(os.path.join(state, "*.asc")) + glob.glob(os.path.join(state, "*.stack"))
               + glob.glob(os.path.join(state, "*.stk")))
if not files or not os.path.exists(os.path.join(state, "storage_content_0")):
    bad.append("no state in " + state)
for path in files:
    with open(path, "rb") as f:
        raw = f.read()
    # Binary grids and stacks: twelve header values, doubles or floats (the
    # sixth the no-data value -9999), the columns and rows first, then the
    # corner and the cell size; then the cells row by row.
    got = None
    for fmt, size in (("d", 8), ("f", 4)):
        if len(raw) >= 12 * size:
            v = struct.unpack("<12" + fmt, raw[:12 * size])
            if v[5] == -9999:
                got, cells = (int(v[0]), int(v[1]), v[2], v[3], v[4]), (fmt, size)
                break
    if got != want:
        bad.append("%s: columns, rows, corner and cell size %s, the demo's %s" % (os.path.basename(path), got, want))
    elif path.endswith("heads2.asc"):
        # The cells of the basin: those of the state's deep heads.
        fmt, size = cells
        n = want[0] * want[1]
        values = struct.unpack("<%d%s" % (n, fmt), raw[12 * size:12 * size + n * size])
        if [v != -9999 for v in values] != basin:
            bad.append("heads2.asc: its cells are not the cells of the demo's basin (grids/zones.asc)")
if bad:
    print("\n".join(bad))
sys.exit(1 if bad else 0)
EOF
}
