// The basin that examples/demo/generate.py writes (hourly station records, a
// control file of hourly steps) made to run at another step length, with the
// same weather.
#pragma once

#include <filesystem>
#include <functional>

namespace fluvor::test {

// Sets the generated basin in dir to steps of minutes. Each station file's
// records are summed over the step (precipitation and global radiation,
// amounts per step) or averaged (the others, the transfer gallery's inflow
// too), an hourly record cut into the parts of it that steps shorter than an
// hour, or not of whole hours, take; rows of such steps have a minute
// column. The control files' (demo.ctl, and topmodel.ctl and glacier.ctl
// where the generator wrote them) step, the precipitation's lapse rate per step, the
// upper limits of the amounts per step and the statistics codes of a row a
// day follow; steps longer than half a day get the night temperature the
// snow and evaporation models then ask for, the day's mean as the
// generator's daily basin has it.
void SetDemoStep(const std::filesystem::path& dir, int minutes);

// Each value of every record of a station file (of any step) replaced by
// change(value).
void ChangeStationValues(const std::filesystem::path& file, const std::function<double(double)>& change);

}  // namespace fluvor::test
