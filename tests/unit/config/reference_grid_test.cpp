/*
 * Checks the reading of a zone grid's header and of the radiation correction switch. Header writes
 * a test's text or bytes to a file, names it in table entry 1, runs the reader at once and keeps
 * the thrown code with the six values read. The tests then look only at those results, where a
 * code of -1 stands for nothing thrown. Failures are checked twice, by code and by the message on
 * the fixture's console.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "unit/config/config_fixture.h"

namespace fluvor {
namespace {

using test::ConfigFixture;
using test::ThrownCode;
using test::WriteFile;

// Copies the values as they lie in memory, in the machine's own byte order, so T must be trivially
// copyable. Twelve doubles give 96 bytes, twelve floats 48.
template <typename T>
std::string Bytes(const std::vector<T>& values) {
    std::string bytes(values.size() * sizeof(T), '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

struct Header {
    // belowDirectory: the file lies in the initial-state directory and the
    // zone grid is named relative to it.
    explicit Header(const std::string& fileContent, bool belowDirectory = false) : f("") {
        std::filesystem::create_directories(f.diag.dir.path() / "in");
        if (belowDirectory) f.config->InitialStateDirectory = f.diag.dir.file("in/");
        WriteFile(f.diag.dir.file(belowDirectory ? "in/zones.grd" : "zones.grd"), fileContent);
        // The relative name resolves only through InitialStateDirectory, while the full path needs
        // no directory set.
        f.table[1].fileName = belowDirectory ? "zones.grd" : f.diag.dir.file("zones.grd");
        code = ThrownCode([&] { f.config->ReadReferenceGridHeader(ncols, nrows, xll, yll, cellsize, nodata); });
    }
    // The defaults below are set before the constructor's body runs, so they never overwrite what
    // the reader stored.
    ConfigFixture f;
    int code = -1;
    int ncols = 0, nrows = 0;
    double xll = 0, yll = 0, cellsize = 0, nodata = 0;
};

TEST(ReferenceGridHeader, ThreeFormats) {
    // Six header values, then zeros up to twelve. 4.9 columns must be cut to 4. The other values
    // are exact in float too, so the float case can be compared with EXPECT_EQ.
    const std::vector<double> header{4.9, 3, 1000.5, 2000.25, 50, -9999, 0, 0, 0, 0, 0, 0};
    const std::vector<float> floats(header.begin(), header.end());
    struct Case {
        const char* what;
        std::string content;
    };
    // The second case gives the centre of the corner cell: 1025.5 - 50 / 2 = 1000.5 and 2025.25 -
    // 50 / 2 = 2000.25. Its missing no-data value must come out as -9999.
    const Case cases[] = {
        {"ascii", "ncols 4.9\nnrows 3\nxllcorner 1000.5\nyllcorner 2000.25\ncellsize 50\nNODATA_value -9999\n1 2 3 4\n"},
        // The zone grid's header is read as every other grid's.
        {"ascii in capitals, reordered, by the centre, without no-data value",
         "NROWS 3\nNCOLS 4.9\nYLLCENTER 2025.25\nXLLCENTER 1025.5\nCELLSIZE 50\n1 2 3 4\n"},
        {"double", Bytes(header) + Bytes(std::vector<double>(12, 1))},
        {"float", Bytes(floats) + Bytes(std::vector<float>(12, 1))},
    };
    for (const Case& c : cases) {
        Header h(c.content);
        ASSERT_EQ(h.code, -1) << c.what << h.f.diag.Console();
        EXPECT_EQ(h.ncols, 4) << c.what;
        EXPECT_EQ(h.nrows, 3) << c.what;
        EXPECT_EQ(h.xll, 1000.5) << c.what;
        EXPECT_EQ(h.yll, 2000.25) << c.what;
        EXPECT_EQ(h.cellsize, 50) << c.what;
        EXPECT_EQ(h.nodata, -9999) << c.what;
    }
}

// The zone grid's no-data cells only mark the cells outside the model area.
// The ordinary numbers byte, integer and float rasters mark them with (and
// NaN) would make valid values of other grids missing: the run's no-data
// value is then -9999; a number at or below -9999 stays the run's.
TEST(ReferenceGridHeader, TheRunsNodataValueIsNeverAboveMinus9999) {
    // -9998.5 lies just above the limit and is replaced, -32768 lies below it and is kept.
    const struct {
        const char* written;
        double run;
    } cases[] = {
        {"0", -9999},         {"255", -9999},     {"-1", -9999},
        {"-999", -9999},      {"-9998.5", -9999}, {"nan", -9999},
        {"-9999", -9999},     {"-32768", -32768}, {"-3.4028234663852886e+38", -3.4028234663852886e+38},
    };
    for (const auto& c : cases) {
        Header h(std::string("ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value ") + c.written +
                 "\n1 2 3\n4 5 6\n");
        ASSERT_EQ(h.code, -1) << c.written << h.f.diag.Console();
        EXPECT_EQ(h.nodata, c.run) << c.written;
    }
}

TEST(ReferenceGridHeader, RelativeNameIsReadBelowTheInitialStateDirectory) {
    // No cell values follow the header: reading it must not depend on them.
    Header below("ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -1\n", true);
    ASSERT_EQ(below.code, -1) << below.f.diag.Console();
    EXPECT_EQ(below.ncols, 3);
}

TEST(ReferenceGridHeader, Failures) {
    // The sixth value is the no-data value. With -1 there, the bytes pass for neither binary
    // format. The eight floats have a good sixth value but end before the ninth, hence "#9" in the
    // message.
    std::vector<double> otherNodata{4, 3, 0, 0, 50, -1, 0, 0, 0, 0, 0, 0};
    std::vector<float> shortFloats{4, 3, 0, 0, 50, -9999, 0, 0};
    struct Case {
        const char* what;
        std::string content;
        int code;
        const char* message;
    };
    // The area is the cell size squared: 1e300 overflows to infinity and 1e-300 underflows to 0,
    // though both sizes are finite and positive themselves.
    const Case cases[] = {
        {"binary no-data other than -9999", Bytes(otherNodata), 22, "could not recognise file format"},
        {"unknown ASCII keyword", "NCOLS 4\nnrows 3\nx 0\ny 0\ncell 1\nnodata -9999\n", 22,
         "zones.grd: unknown keyword \"x\""},
        {"ASCII header without cellsize", "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\n1 2 3 4\n", 22,
         "zones.grd: the header has no \"cellsize\""},
        {"float header cut short", Bytes(shortFloats), 22, "error reading double value #9 from the header of "},
        {"double header cut short", Bytes(std::vector<double>{4, 3, 0, 0, 50, -9999}), 22,
         "error reading double value from the header of "},
        {"empty file", "", 22, "could not recognise file format"},
        {"ASCII value missing", "ncols 4\nnrows three\n", 22, "error reading "},
        {"no rows", "ncols 4\nnrows 0\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n", 22, "the header describes no grid"},
        {"negative cell size", "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize -1\nNODATA_value -9999\n", 22,
         "the header describes no grid"},
        {"cell size whose area is beyond double", "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 1e300\nNODATA_value -9999\n", 22,
         "the header describes no grid (columns 4, rows 3, cell size 1e+300)"},
        {"cell size whose area is no longer a number", "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 1e-300\nNODATA_value -9999\n", 22,
         "the header describes no grid (columns 4, rows 3, cell size 1e-300)"},
        {"cell size below a millimetre", "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 0.0009\nNODATA_value -9999\n", 22,
         "the header describes no grid"},
        {"cell size nan", "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize nan\nNODATA_value -9999\n", 22,
         "the header describes no grid"},
    };
    for (const Case& c : cases) {
        Header h(c.content);
        EXPECT_EQ(h.code, c.code) << c.what;
        // Only a part of the message is searched for, as the console may hold more text around it,
        // such as the path.
        EXPECT_NE(h.f.diag.Console().find(c.message), std::string::npos) << c.what << "\n" << h.f.diag.Console();
    }
    ConfigFixture f("");
    f.table[1].fileName = f.diag.dir.file("absent.asc");
    // One variable can serve several outputs because the call must throw and nothing is read from
    // them. A file that is absent gives 21, not the 22 of a bad header.
    int n = 0;
    double d = 0;
    EXPECT_EQ(ThrownCode([&] { f.config->ReadReferenceGridHeader(n, n, d, d, d, d); }), 21);
}

TEST(RadiationCorrectionSwitch, FirstValueOfItsRequiredSection) {
    // Only the 2 is the switch; the 60 on the next line must not replace it. Without the section
    // the read must throw 17, not fall back to a default.
    ConfigFixture f("[radiation_correction]\n2\n60\n");
    f.Open();
    f.config->ReadRadiationCorrectionSwitch();
    EXPECT_EQ(f.config->radiationCorrectionSwitch, 2);
    ConfigFixture missing("[other]\n1\n");
    missing.Open();
    EXPECT_EQ(ThrownCode([&] { missing.config->ReadRadiationCorrectionSwitch(); }), 17);
}

}  // namespace
}  // namespace fluvor
