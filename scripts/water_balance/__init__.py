"""Prints the water balance of a run, for the basin and each sub-basin, from
the statistics files and states the run wrote: of fluvorvzo64 and
fluvormpi64, and of fluvorvco64 (the TOPMODEL program).

    water-balance <control file> [--output DIR] [--start-state DIR]

What the run must write
    The balance runs from the end of the run's first step to the end of its
    last: the statistics show the storages only after a step, so the fluxes
    of the first step are left out. Every statistics file it reads must hold
    a row every step with a column per sub-basin: statistics code 2001 in the
    control file (the demo's own codes, daily means and sums such as 2024 and
    4024, give no balance). It reads them by the names examples/demo/demo.ctl
    gives them, those of the models that are on:
      snow model            rain.sta, snow.sta, snowstor.sta; with static
                            glaciers ([ice_firn] Glacier-Method 1 and 2)
                            qice.sta, qfirn.sta; with dynamic glaciers
                            (methods 11 to 13) in place of these three the
                            statistics [ice_firn] names for the snow beside
                            the glaciers and for their mass balance (its
                            first), and sb2_immo.sta, which sb2.sta's code
                            writes
      evapotranspiration    etr.sta
      interception          si.sta
      irrigation            irr_sw.sta, irr_gw.sta
      soil (unsatzon_model) sb2.sta; qg.sta without the surface routing;
                            gwin.sta with the groundwater model and the
                            exchange with the rivers; with ponding and no
                            lakes the POND statistics (its 15th row,
                            "pond.sta 2001", not "0 0")
      surface routing       qgsr.sta, srstor.sta
      TOPMODEL (soil_model) qg.sta
    Where one of them has another code, or the run did not write it, the
    script prints no balance: it ends with exit code 1 and names each file,
    its code and what it holds.

    The water no statistic shows is in the storage content file and in grids
    written at the end of the run (a write code ending in 3, "writecode = 3"
    for a standard grid): --start-state DIR names the output folder of the
    same run ended after its first step (its [model_time] end set to its
    start), whose files hold that water where the balance starts. Both runs
    write
      - the heads of the aquifer layers below the first ([groundwater_flow]);
      - with ponding and lakes ([lake_model] on, the grid lake_codes) the
        ponds: the POND grid of [unsatzon_model] (its 62nd row);
      - of the TOPMODEL program the standard grid soil_storage and, in
        [soil_model], the grids of the drainage (SUZ) and interflow (SIF)
        storages and of the inactive root zone (SBia, nFKia);
      - with tracers their grids (gridcode = 3) and statistics (statcode =
        2001).
    The rain and snowfall grids summed over the run (write code 10) give the
    precipitation to every digit, where rain.sta and snow.sta keep three
    decimals a step; WriteDoubleGrids = 1 keeps every digit of the grids
    (in single precision the heads of a layer some 1 000 m above the sea
    are off by up to 3e-5 m, a few millionths of the rain of a few days).
    make demo writes all of this (scripts/demo-start.sh,
    demo_balance_outputs) and runs the first step in build/demo/first_step.
    A run of fluvorvco64 needs --start-state: no statistic holds the water of
    its root zone. A run of fluvormpi64 writes its statistics and grids as
    one; of its storage content files (one per process, the name ending in
    the process's number) the script adds up the soil model's flow-time
    queues, which each process keeps of its own cells, takes the rows of a
    grid from the process that owns each cell (the grid MPIRegions_0 the run
    writes in its output folder) and the rest from process 0's file.
    Routing alone (-mode:routing: the routing on, [unsatzon_model] off, as in
    examples/demo/routing.ctl) has no land balance: the land's models are
    not set up, and the channels route the runoff an earlier run wrote (the
    file on the total-runoff line of [unsatzon_model], in the output
    directory). The script prints the channels' balance (below) with that
    runoff as the runoff received: from the row of its start date on, a row
    a step, as the routing takes it; --start-state names the output folder of
    the same routing alone ended after its first step (the runoff file in its
    output folder too), whose storage file (storage.ftz) holds the water in
    the channels where the balance starts. With flow control 2 or 3 of
    [routing_model] the routing takes the observed discharges as the input
    of the channels below their gauges; no file books the water they give in
    place of the simulated discharges, so the residual holds it (the script
    says so).
    A spin-up ([SpinUp] switch 1) writes the rows of every pass into the
    statistics, one pass after the other: its balance runs from the end of
    the first step of pass 1 to the end of the last pass, whose passes the
    header names, and every pass brings the external inflows of its steps
    again. The run sums of the rain and snowfall grids hold the last pass
    alone: every pass reads the same inputs, so the script counts them once
    a pass where each pass's rain.sta and snow.sta add up to them (else it
    takes the statistics). With --start-state, DIR holds the spin-up ended
    after its first step with one pass (the passes of [SpinUp], its third
    value, set to 1); with the temperature pre-spin-up that run takes its
    soil temperatures from its one step, not from the period, so its first
    step is not the spin-up's: the script says so and ends with exit code 1
    (leave out --start-state, or spin up without the pre-spin-up).

The step comes from the control file (its $set symbols in place): the routing
model's interval turns the m3/s of the discharges, inflows and intakes into
volumes, the groundwater model's the rate of its last sub-step's baseflow.
Rows of statistics and tables are read with or without a minute column.
Grids are read where the model reads them: the zone grid, the standard grids
and the elevation model with InitialStateDirectory in front of their names
(unless a name begins with "/" or "~"); relative paths lie in the control
file's folder, the run's working directory.

Land (mm over the sub-basin, or the basin; a value the script takes per cell
from a grid or a state file is weighed by the cell's area, the grid
RelCellArea, as the statistics weigh their cells):
    in       precipitation after correction (the snow model's rain and
             snowfall, rain.sta + snow.sta, less the irrigation the irrigation
             model added to them, irr_sw.sta + irr_gw.sta; with --start-state
             from the run sums of the rain and snowfall grids, write code 10,
             where both runs wrote them), the ice and firn melt of static
             glaciers (qice.sta + qfirn.sta; Glacier-Method 1 and 2 of
             [ice_firn]), with dynamic glaciers (methods 11 to 13) the soil
             water a shrinking glacier gives back to the land or a growing one
             takes from it (sb2_immo.sta), irrigation from the rivers
             (irr_sw.sta; the water pumped from below, irr_gw.sta, moves
             within the land), river water the soil takes back (gwin.sta),
             with a coupled partner's groundwater table (read grid
             GWTableExtern) the water it put into the soil columns or took out
             of them: the soil model's grid Balance summed over every step for
             the partner ([ExternalCoupling] write grid of Balance with period
             I and a write code beginning with SumTotal), less the same grid
             of the run ended after its first step when --start-state gives
             it; with lakes the water they give the land (the ETR less the QGW
             and PREC columns of their files): the land's statistics book
             their cells' rain, evaporation and the water the columns take
             from their ponds
    out      real evapotranspiration (etr.sta: interception, snow and soil
             evaporation and transpiration), the runoff the channels receive
             (qgsr.sta with the surface routing, else qg.sta); with drains in
             the soil (qdrain.sta) the water they took leaves as a term of its
             own and the rest of the runoff as another
    storage  canopy (si.sta), snow cover (snowstor.sta; with --start-state,
             where both runs wrote it at their end, write code ending in 3,
             the total snow storage grid of [snow_model], its 39th value,
             which keeps every digit where snowstor.sta keeps three), soil columns
             (sb2.sta), water on the land (srstor.sta), ponds on the soil
             columns (the POND statistics; with lakes, whose cells' ponds
             are the lakes' water, the POND grids of both runs without the
             lakes' cells); with dynamic glaciers the snow cover beside them
             (the statistics [ice_firn] names for the snow without glaciers)
             in place of snowstor.sta, which holds the snow of a glacier
             cell's land part over the whole cell, and the glaciers, their
             snow, firn and ice (the change of their mass balance, the first
             mass balance statistics of [ice_firn]: what they take from the
             land and give back to it; their melt is part of it)
             with --start-state also the water no statistic shows, from the
             storage content file (the one whose first section is
             [routing_model_v2]) and the grids written at the end of the run
             (write code ending in 3), and from the same files of the same run
             ended after its first step (its [model_time] end set to the
             start) in DIR:
               water under way to the channels: the flow-time queues and
                 linear storages of the soil model and the surface routing
                 (tracer 0), and the baseflow the sub-basins owe the columns;
               glacier runoff storages: the ice, firn and snow storages of the
                 glacier sub-basins (recession constants of [ice_firn], the
                 glacierized share from its glacier grid as the run wrote it
                 at its end, write code 3, else as the run read it);
               aquifer layers below the first: from each layer's top, the head
                 times the layer's storage coefficient above it and times the
                 specific yield (gw_storage_coeff_1; with the line pass,
                 method 2, the layer's own coefficient) below it (the heads
                 grids of [groundwater_flow], the standard grids
                 gw_storage_coeff_N and aquifer_thickness_N, the elevation
                 model and the soil depths of [soil_table], the depth of layer
                 1), less the baseflow of the last sub-step (the groundwater
                 model's rate, m/s, in the storage content file; on a partly
                 glacierized cell per area of its land, the glacierized share
                 as above), which the columns take only in their next one.
    rounding of the statistics, at most: the most the rounding of the
             statistics the balance read can move a residual (mm): half a
             unit of the last decimal of every value it summed or took the
             change of (rain.sta, snow.sta and snowstor.sta keep three
             decimals, etr.sta, si.sta and sb2.sta five, qg.sta and qgsr.sta
             six); a residual within it may be that rounding, one beyond it is
             not. On a short run it is what a residual of a millionth of the
             precipitation amounts to.
    residual in - out - change of storage: without --start-state the water
             in transit above; with it, the water that crossed the
             sub-basin's border below ground or on the land (the aquifers
             and the surface routing flow across the divides; zero for the
             basin), and whatever the models lose or make.
The land of fluvorvco64 (the TOPMODEL program) has the same in and out
terms (no irrigation, glacier runoff or river water; the runoff is its
qg.sta, whose basin column the script weighs by the sub-basins' areas) and
these stores, all with --start-state:
    canopy (si.sta) and snow cover (snowstor.sta);
    root zone: its relative moisture (the standard grid soil_storage) times
      its usable field capacity (the one the storage content file keeps,
      [available_soil_moisture]; in a file without it the standard grid
      available_soil_moisture, or the one the model derives from the soil
      table, the soil types' file name with the extension .intern.fk in the
      output folder);
    inactive root zone (SBia times nFKia), drainage storage (SUZ) and
      interflow storage (SIF): the grids of [soil_model];
    saturated zone: minus the sub-basin's mean saturation deficit;
    water under way to the channels: the direct runoff in the flow-time
      zones, and the linear storages of the direct runoff (its outflow QD,
      recession constant k_ELS_QD) and, in method 2, of the slow base flow
      (QBB, k_ELS_QBB of the control file's table)
    (the deficit, QD, QBB and the zones from the section [soil_model] of the
    storage content file, the file that holds that section).
Channels (basin, million m3): the runoff the channels receive, the external
inflows of the routing descriptions (ZL ... mode= extern; a missing record,
-9998 or less, brings nothing, as in the routing), a lake's exchange of its
cells' ponds with the ground, the rain on them and their evaporation (the QGW,
PREC and ETR columns of its file), the discharge at the outlet (Qstat.tab,
first sub-basin), the intakes (intake_*.txt), the irrigation and
re-infiltration they give, the change of the reservoirs' and lakes' volume
(the files their SP entries name). Without --start-state the residual is the
change of the water in the channels and whatever the routing loses or makes.
With it the script reads that water from the routing's part of the storage
content files of the run and of its first step: in each channel the flow
array's values behind the ones released in the last step (mm per step over the
channel's catchment, a value per sub-interval), and the main channel's and
flood plain's linear storages behind the outflows of the last step; the
reservoirs' volume comes from the same files, to the last digit. An outlet
that gave the land more irrigation water than it held in a step owes it the
rest (the section [routing_irrigation_debt], mm per step over the catchment of
each routing description) and pays it back from its later water: the change of
that debt is an inflow of the channels on credit ("irrigation owed by the
outlets").

Tracers (with --start-state; each tracer of [substance_transport] that does
not evaporate: an evaporating tracer's stores hold concentrations), on the
land, in concentration unit x mm over each sub-basin and the basin:
    in       the rain and snowfall grids' run sums (as for the water) at the
             input concentration (standard grid concflux_tracer_N_input) less
             the irrigation water in them; with irrigation, the solute of the
             irrigation water: the irrigation model's concentration of the
             water it applies (its tracer statistics, weighted by that water)
             times rain.sta + snow.sta, less the input concentration's share,
             every step it irrigates, when the rivers give it; the solute of
             water pumped from below leaves the soil columns or the baseflow
             with that water and moves within the land (0), and with both in
             a run no file tells the rivers' share ("in no file")
    out      the runoff the channels receive times its concentration, every
             step (the surface routing's tracer statistics with it, else the
             soil model's; the surface routing's weighs in the concentration
             of the water standing on the land, so where water stood on the
             land at a step's end the script says the term is not exact);
             with lakes, the solute their ponds take from the land: the rain
             on their cells and the ponds' exchange with the soil, every
             step (the routing's statistic <path><name>lakes.<statext>,
             concentration unit x mm over each sub-basin; "in no file" for a
             run that did not write it); the solute of the rain and snowfall
             on cells with a glacier (ice_firn, or GlacierizedCells of the
             dynamic glaciers), which the snow model's glacier step does not
             carry
    storage  the solute on the canopy, in the snow cover and in the soil
             columns with their surface load (the tracer's grids of the
             interception, snow and soil models written at the end of the run,
             grid code 3: amounts per cell; on the cells of the lakes of
             lake_codes the surface load is the lake's, in the channels);
             under way in the flow-time queues (a tracer's queue zone holds
             solute and water, their quotient the concentration its water
             leaves with; the linear storages keep their outflow's
             concentration; the solute a baseflow that irrigation pumps from
             owes or holds back, with the water it owes); in the aquifer
             layers below the first: each layer's concentration grid times the
             water the groundwater model's transport mixes it with, the
             layer's pores below its top (its thickness times the coefficient
             it drains with, as for the water) and the water it holds from its
             top (the first layer's solute is in the soil columns); and the
             solute the aquifer's flow moved in its last sub-step, which the
             columns take (or give) only in their next one (the storage
             content file's [groundwater_solute_exchange_tracer_N],
             concentration x m)
Then the tracer in the channels (concentration unit x million m3): the
runoff's solute they receive (above), the external inflows' (the tracers'
concentrations follow the discharge's column of the inflow file), the solute
at the outlet (Qstat.tab times the routing's tracer statistics of the same
sub-basin, every step), the intakes' (intake_*.txt, discharge times the
tracer's column), the irrigation water's (as the land's in), the change of the
solute in the flow arrays (each value of a tracer's array the concentration of
the water's value) and in the reservoirs and lakes (volume times
concentration, storage content file), what the lakes' ponds take from the
land (an in, as the land's out above), the change of the solute in the main
channels' and flood plains' storages (the concentration the storage content
file keeps of each
sub-interval's water they hold; "in no file" when either file was written
before they kept it), the change of the solute the outlets owe the land with
the irrigation water, and the residual. The solute of the river water the soil
takes in is in no file.
Last, the tracer in the basin as a whole, land and channels (concentration
unit x mm over the basin): in, the precipitation's solute and the external
inflows'; out, the solute at the outlet, the intakes' and that on glacier
cells; the change of every store of the land and of the channels above. The
flows between the two (the runoff's solute, the irrigation water the rivers
give, the river water the soil takes in) are one part's out and the other's in
and are left out, so this balance needs neither the surface routing's tracer
statistics nor the re-infiltrated water's solute (nor what the lakes' ponds
take from the land).
The tracer's statistics must be written every step (statcode 2001) and its
grids at the end of the run (gridcode 3). The solute of the water standing
on the land (surface routing) is in no file. A residual's ratio to a tracer
input within the rounding of the water it comes with (as for the
precipitation, times the input concentration) reads "nothing in".
"""
