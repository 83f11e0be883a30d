// The special output module on a 3 x 2 grid: which grid values its rows take
// at the sub-step and end-of-step calls, and when they reach the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/special_output.h"
#include "framework/memory_handling.h"
#include "unit/process_model_fixture.h"

namespace fluvor {
namespace {

using test::ProcessModelFixture;
using test::ReadFile;
using test::SplitLines;

// Puts the module on a grid whose lower left corner is 1000/2000 with cells of 100, and registers
// a flux, a state and a two-level stack under the names used in the control file text. The given
// blocks are appended to a fixed section start, so a test writes only the part it varies.
struct SpecialOutputFixture {
    explicit SpecialOutputFixture(const std::string& blocks) : base("[special_output]\n1\n60\n" + blocks) {
        ModuleContext& c = base.context;
        c.ncols = 3;
        c.nrows = 2;
        c.xll = 1000;
        c.yll = 2000;
        c.cellsize = 100;
        c.nodata = -9999;
        // One process owns both rows, so every cell asked for is local.
        c.firstOwnRow = 1;
        c.lastOwnRow = 2;
        // Output goes to the temporary directory that Lines reads from.
        c.DefaultOutputDirectory = base.diag.dir.path().string() + "/";
        flux = memory.matrix(1, 2, 1, 3, 2);
        state = memory.matrix(1, 2, 1, 3, 2);
        layers = memory.matrix3d(1, 2, 1, 3, 2, 2);
        Register(1, "total_infiltration", flux, nullptr, 0);
        Register(2, "snow", state, nullptr, 0);
        Register(3, "layers", nullptr, layers, 2);
    }
    // The bounds repeat those of the allocation. This body runs before the member memory is
    // destroyed, so the allocator is still there.
    ~SpecialOutputFixture() {
        memory.free_matrix(flux, 1, 2, 1, 3);
        memory.free_matrix(state, 1, 2, 1, 3);
        memory.free_matrix3d(layers, 1, 2);
    }

    // A plain grid passes a null stack and 0 levels; a layered one passes a null grid and its
    // level count.
    void Register(int index, const std::string& name, double** grid, double*** stack, long levels) {
        GridEntry& e = base.table[index];
        e.gridName = name;
        e.fileName = name;
        e.grid = grid;
        e.stack = stack;
        e.levels = levels;
    }

    std::vector<std::string> Lines(const std::string& name) const { return SplitLines(ReadFile(base.diag.dir.file(name))); }

    ProcessModelFixture base;
    memory_handling memory;
    double** flux = nullptr;
    double** state = nullptr;
    double*** layers = nullptr;
};

// One block of a file named out.txt whose header word holds the letters ID, so
// that only the entity's own key can name its grid.
const char* const kBlock =
    "numfiles = 1;\n"
    "{ header = VALID; filename = out.txt;\n"
    "entity { ID = total_infiltration; Symbol = inf; Xcoords = 1150; Ycoords = 2050; }\n"
    "entity { ID = snow; Symbol = sn; Xcoords = 1250 1050; Ycoords = 2150 2050; }\n"
    "entity { ID = layers; Symbol = ly; Xcoords = 1050 1050; Ycoords = 2150 2150; Level = 2 3; }\n"
    "entity { ID = unknown; Symbol = un; Xcoords = 1050; Ycoords = 2150; }\n"
    "}\n";

// Calls with true and a sub-step number feed the flux sum, and the call with false and 0 closes
// the step and takes the states. Running with three sub-steps and with one shows that the sum does
// not depend on there being several.
TEST(SpecialOutputRecording, FluxesAreSummedOverSubStepsAndStatesTakenAtTheEndOfTheStep) {
    for (const int subSteps : {3, 1}) {
        SpecialOutputFixture f(kBlock);
        // Starting at -1 shows that a 0 afterwards was set by the constructor.
        int errorCode = -1;
        SpecialOutputClass module(f.base.context, errorCode, subSteps);
        ASSERT_EQ(errorCode, 0) << f.base.diag.Console();
        // Indexed by row, column and level; this is the cell that ly reads at level 2.
        f.layers[1][1][2] = 8.5;
        for (int step = 0; step < 2; ++step) {
            for (int k = 1; k <= subSteps; ++k) {
                // The second step expects 7 again, not 14, so the sum has to restart with each
                // step.
                f.flux[2][2] = 1 << (k - 1);  // 1, 2, 4: sum 7 over three sub-steps
                f.state[1][3] = -20000;       // the state in the middle of the step does not count
                module.RecordStep(0, step, 1, 1, 2025, true, k);
            }
            // Only these values may show up in the row: 10 in the first step, 20 in the second.
            f.state[1][3] = 10 * (step + 1);
            f.state[2][1] = -0.5;
            module.RecordStep(0, step, 1, 1, 2025, false, 0);
        }
        // The file is read while the module still exists, so the rows have to be written out
        // first.
        module.FlushAll();
        const double flux = subSteps == 3 ? 7 : 1;
        const std::string values = std::to_string(static_cast<int>(flux)) + "\t";
        const auto lines = f.Lines("out.txt");
        ASSERT_EQ(lines.size(), 6u);
        // Labels are symbol/column/row, plus the level for a stack, with rows counted from the
        // top. For 1250/2150 the offsets are 250 and 150 in cells of 100, which gives column 3 and
        // the upper row, hence sn/3/1.
        EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\tinf/2/2\tsn/3/1\tsn/1/2\tly/1/1/2\tly/1/1/3\tun/1/1");
        EXPECT_EQ(lines[1], "VALID");
        EXPECT_EQ(lines[2],
                  "YY\tMM\tDD\tHH\tinf/1150/2050\tsn/1250/2150\tsn/1050/2050\tly/1050/2150/2\tly/1050/2150/3\t"
                  "un/1050/2150");
        // The last two columns are nodata: ly asks for level 3 of a stack with two, and un names a
        // grid that is not in the table.
        EXPECT_EQ(lines[3], "2025\t1\t1\t0\t" + values + "10\t-0.5\t8.5\t-9999\t-9999") << subSteps;
        EXPECT_EQ(lines[4], "2025\t1\t1\t1\t" + values + "20\t-0.5\t8.5\t-9999\t-9999") << subSteps;

        // Rows recorded after a flush are appended when the module is deleted.
        module.RecordStep(0, 2, 1, 1, 2025, false, 0);
        module.DeleteModule();
        EXPECT_EQ(f.Lines("out.txt").size(), 7u);
    }
}

// A block without entities is valid and yields both date headings around the header word.
TEST(SpecialOutputRecording, FileWithoutEntitiesWritesDatesOnly) {
    SpecialOutputFixture f("numfiles = 1;\n{\nheader = h; filename = dates.txt;\n}\n");
    int errorCode = -1;
    SpecialOutputClass module(f.base.context, errorCode, 1);
    ASSERT_EQ(errorCode, 0) << f.base.diag.Console();
    // Hour, day, month and year go in as 23, 31, 12, 2024, and the row turns them round to 2024,
    // 12, 31, 23.
    module.RecordStep(0, 23, 31, 12, 2024, false, 0);
    module.DeleteModule();
    EXPECT_EQ(ReadFile(f.base.diag.dir.file("dates.txt")), "YY\tMM\tDD\tHH\nh\nYY\tMM\tDD\tHH\n2024\t12\t31\t23\n");
}

TEST(SpecialOutputConstruction, MissingKeysAndUnfinishedBlocksGive104AndAnUncreatableFile1007) {
    // Each refusal says why: a missing key or block is named.
    struct Case {
        std::string blocks;
        int code;
        std::string message;
    };
    // The third case announces two blocks but holds one, so reading the second meets the end of
    // the file. The last has a readable block whose directory does not exist, which gives the
    // other code.
    const std::vector<Case> cases = {
        {"numfiles = 1;\n{ filename = a.txt;\n}\n", 104, "[special_output]: a block cannot be read: key header"},
        {"numfiles = 1;\n{ header = h;\n}\n", 104, "[special_output]: a block cannot be read: key filename"},
        {"numfiles = 2;\n{ header = h; filename = a.txt;\n}\n", 104,
         "[special_output]: a block cannot be read: control file ended before a block"},
        {"numfiles = 1;\n{ header = h; filename = no/such/dir/a.txt;\n}\n", 1007, "no/such/dir/a.txt"},
    };
    // Each case gets its own fixture, so the console text searched below belongs to that case
    // alone.
    for (const Case& c : cases) {
        SpecialOutputFixture f(c.blocks);
        int errorCode = -1;
        SpecialOutputClass module(f.base.context, errorCode, 1);
        EXPECT_EQ(errorCode, c.code) << c.blocks << f.base.diag.Console();
        // A substring search lets the console hold other text around the message.
        EXPECT_NE(f.base.diag.Console().find(c.message), std::string::npos) << c.blocks << f.base.diag.Console();
    }
}

}  // namespace
}  // namespace fluvor
