// A coupled partner model as a shell script, for the tests that run the
// programs coupled: per coupling period it writes its grid ext_in.asc and the
// semaphore partner.sem with a command, waits for the inform file inform.sem,
// notes whether its grid and semaphore were deleted (deleted_<value>), keeps
// copies of the files the program wrote for it (<value>.<file>) and moves the
// inform file to inform_<value>.
#pragma once

#include <string>
#include <vector>

#include "support/time_limit.h"

namespace fluvor::test {

// A shell loop that waits, looking every fiftieth of a second, while
// condition holds; the partner gives up (exit 1) after four minutes, stretched
// as every limit of the tests is, so that a program that never answers ends
// the partner rather than holding the test.
inline std::string PartnerWaitWhile(const std::string& condition) {
    return "n=0; while " + condition + "; do sleep 0.02; n=$((n+1)); [ $n -gt " +
           std::to_string(50 * GuardSeconds(240)) + " ] && exit 1; done\n";
}

// gridFunction defines the shell function grid, which writes ext_in.asc with
// the value $1 (through a temporary file, so the program never reads half a
// grid); values are those of the periods in turn.
inline std::string CouplingPartnerScript(const std::string& gridFunction, const std::vector<std::string>& values,
                                         const std::string& command) {
    std::string script = gridFunction + "for v in";
    for (const std::string& v : values) script += " " + v;
    script += "; do\n  grid $v\n  echo '" + command +
              "' > partner.tmp && mv partner.tmp partner.sem\n"
              "  " + PartnerWaitWhile("[ ! -f inform.sem ]") +
              "  [ -f ext_in.asc ] || [ -f partner.sem ] || echo deleted > deleted_$v\n"
              "  for f in x_sum.asc x_mean.asc x_total.asc x_now.asc s_sum.txt s_total.txt; do\n"
              "    [ -f $f ] && cp $f $v.$f; done\n"
              "  mv inform.sem inform_$v\n"
              "done\n";
    return script;
}

}  // namespace fluvor::test
