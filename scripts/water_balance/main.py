"""The command: reads a run's outputs and prints its balances."""

import argparse
import os
import sys

from . import __doc__ as MANUAL
from .channels import channel_balance
from .common import BalanceError, STATISTIC_ROUNDING
from .control import control_sections, step_minutes
from .land import land_terms
from .report import print_channels, print_land, print_routing_alone, print_tracers
from .requirements import TOPMODEL, Needs, land_needs, program_of
from .routing_alone import observed_inputs, routing_alone, routing_alone_channels
from .spin_up import check_first_step
from .states import States
from .statistics import Run
from .tracers import tracer_specs, tracer_tables

ERRORS = (OSError, BalanceError, ValueError, KeyError, IndexError)


def arguments():
    parser = argparse.ArgumentParser(prog="water-balance", description=MANUAL,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("control")
    parser.add_argument("--output", help="the run's output directory (default: that of the control file)")
    parser.add_argument("--start-state", metavar="DIR",
                        help="output directory of the same run ended after its first step: its storage content "
                             "file and end-of-run grids are the water in transit at the start of the balance")
    return parser.parse_args()


def main():
    args = arguments()
    try:
        sections = control_sections(args.control)
        run = Run(args.control, args.output)
        program = program_of(sections)
        needs = Needs(args.control, run.output)
        land_needs(sections, needs, program)
        needs.fail_if_missing()
        if program == TOPMODEL and not args.start_state:
            raise BalanceError("a run of fluvorvco64: the water of its root zone, its saturated zone and its "
                               "runoff under way is in no statistic; the script reads it from the storage "
                               "content file and the grids the run wrote at its end, and from those of the same "
                               "run ended after its first step: give --start-state DIR (see --help)")
        alone = routing_alone(sections, program)
        if alone is not None:
            rows = routing_alone_channels(args.control, sections, run, args.start_state, alone)
            print_routing_alone(run, rows, os.path.join(run.output, alone), args.start_state,
                                observed_inputs(sections))
            return 0
        if args.start_state:
            check_first_step(sections, run.output, args.start_state)
        states = States(args.control, run) if args.start_state else None
        land = land_terms(args.control, sections, run, states, args.start_state, program)
        if run.steps is None:
            raise BalanceError("no statistics found in " + run.output)
        bound = run.rounding_bound(("rain.sta", "snow.sta") if land[5] else ())
        # The channels' terms in m3/s last the routing's step.
        routing_minutes = step_minutes(sections, "routing_model")
        seconds = None if routing_minutes is None else routing_minutes * 60.0
        channels = channel_balance(args.control, run, args.start_state, land[3], seconds)
        # The TOPMODEL program carries no tracers.
        tracers = tracer_tables(run, states, run.output, args.start_state, land[4]) \
            if states and program != TOPMODEL and tracer_specs(sections) else []
    except ERRORS as e:
        print(f"water-balance: {e}", file=sys.stderr)
        return 1
    # Precipitation within the rounding of the statistics it comes from is
    # none: a ratio to it would say nothing (rain.sta and snow.sta keep three
    # decimals a step; the grids' run sums every digit, less the irrigation
    # statistics' five).
    noise = (len(run.steps) - 1) * (2e-5 if land[5] else STATISTIC_ROUNDING)
    width = max(38, max(len(n) for n, _ in land[0] + land[1] + land[2]) + 2)
    print_land(run, land[:3], width, noise, "residual (see --help)" if args.start_state
               else "residual (in transit, see --help)", bound)
    if channels is not None:
        print_channels(run, channels[0], width, args.start_state)
    print_tracers(run, tracers, width, noise, land[4], seconds, channels)
    return 0
