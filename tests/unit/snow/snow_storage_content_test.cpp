/*
 * Checks how the snow model saves its glacier outflows in a storage file when a run ends and takes
 * them back at the next start. ReadStorageContent gets the path and a flag; after flag 0 or 1
 * DeleteModule writes the [snow_model_v2] section to that path, provided SetQg was called in
 * between. Tests that expect a written file therefore make the three calls in this order. Values
 * are read back with flag 1 into Qice, Qfirn and Qsnow. Failures show as thrown codes, 71 for
 * reading and 18 for writing, together with console text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "unit/snow/snow_test_fixture.h"

namespace fluvor {
namespace {

using test::ReadFile;
using test::SnowControlText;
using test::SnowGrids;
using test::SnowSectionValues;
using test::ThrownCode;
using test::WriteFile;

// A snow model of two sub-basins whose glacier storages exist.
struct StoredSnow {
    // Row 2 of the raster moves to zone 2 while row 1 keeps the fixture's 1, which makes the two
    // sub-basins. g.interval must be set before Make, which copies it into the context; the
    // interval in the control text alone would leave minutesPerStep at 60.
    explicit StoredSnow(int interval = 60) : g(2, 2, SnowControlText(SnowSectionValues(1), interval)) {
        g.interval = interval;
        g.Grid("zonegrid_soilmodel")[2][1] = 2;
        g.Grid("zonegrid_soilmodel")[2][2] = 2;
        g.context.InitialStateDirectory = g.diag.dir.path().string() + "/";
        if (interval > 720) g.Add("temperature_night", 0.0);
        // Starts at a value other than 0, so the check below passes only if the constructor has
        // really reported success.
        int errorCode = -1;
        snow = g.Make(errorCode);
        EXPECT_EQ(errorCode, 0) << g.Console();
        // Three elements serve two sub-basins, because the codes 1 and 2 are used as indices and
        // element 0 stays unused.
        for (auto* q : {&snow->Qice, &snow->Qfirn, &snow->Qsnow}) q->assign(3, 0.0);
    }
    std::string File(const std::string& name) const { return g.diag.dir.file(name); }

    // Declared before snow: the grids and the context exist when the model is made, and are
    // destroyed after it.
    SnowGrids g;
    std::unique_ptr<schneemodellklasse> snow;
};

TEST(SnowStorageContent, WrittenValuesReadBackToTheBit) {
    StoredSnow a;
    a.snow->Qice = {0, 1.0 / 3.0, 2.5e-300};
    a.snow->Qfirn = {0, 0.1 + 0.2, 1e17 / 7};
    a.snow->Qsnow = {0, 0, -0.0};
    a.snow->ReadStorageContent(a.File("storage.txt"), 0);
    // Even a null Qg counts as handed over; without this call DeleteModule would write no section.
    a.snow->SetQg(nullptr);
    a.snow->DeleteModule();
    const std::string text = ReadFile(a.File("storage.txt"));
    // rfind with position 0 can match only at the very start, so a result of 0 means that the text
    // begins with this header.
    EXPECT_EQ(text.rfind("[snow_model_v2]\n2 (number of subasins)\n60.000 (timestep in minutes)\n1\t", 0), 0u)
        << text;
    EXPECT_NE(text.find("(TG code and Qsnow_slr value)\n\n"), std::string::npos) << text;

    StoredSnow b;
    b.snow->ReadStorageContent(a.File("storage.txt"), 1);
    EXPECT_EQ(b.snow->Qice, a.snow->Qice);
    EXPECT_EQ(b.snow->Qfirn, a.snow->Qfirn);
    EXPECT_EQ(b.snow->Qsnow, a.snow->Qsnow);
}

TEST(SnowStorageContent, SectionIsAppendedBehindTheOtherModels) {
    StoredSnow a;
    WriteFile(a.File("storage.txt"), "[routing_model_v2]\n1\n\n[unsatzon_model_v2]\n2\n\n");
    // Flag 0 accepts a file that has no snow section; with flag 1 the same content would end in
    // code 71.
    a.snow->ReadStorageContent(a.File("storage.txt"), 0);
    a.snow->SetQg(nullptr);
    a.snow->DeleteModule();
    const std::string text = ReadFile(a.File("storage.txt"));
    EXPECT_EQ(text.rfind("[routing_model_v2]\n1\n\n[unsatzon_model_v2]\n2\n\n[snow_model_v2]\n", 0), 0u) << text;
}

TEST(SnowStorageContent, OtherTimeStepsAndTheOlderSectionAreConverted) {
    // Written with hourly steps, read with daily ones: an outflow per hour
    // is 24 times as much per day.
    StoredSnow daily(1440);
    WriteFile(daily.File("v2.txt"),
              "[snow_model_v2]\n2 (number of subasins)\n60.000 (timestep in minutes)\n"
              "1\t1.5(TG code and Qice_slr value)\n1\t2(x)\n1\t0.25(x)\n2\t4(x)\n2\t0(x)\n2\t-1(x)\n\n");
    daily.snow->ReadStorageContent(daily.File("v2.txt"), 1);
    // The factor is 1440 / 60 = 24, and each sub-basin has its lines in the order ice, firn, snow.
    // Sub-basin 1 thus gives 1.5 * 24 = 36, 2 * 24 = 48 and 0.25 * 24 = 6. Negative outflows are
    // scaled like the others: -1 becomes -24.
    EXPECT_EQ(daily.snow->Qice, (std::vector<double>{0, 36, 96}));
    EXPECT_EQ(daily.snow->Qfirn, (std::vector<double>{0, 48, 0}));
    EXPECT_EQ(daily.snow->Qsnow, (std::vector<double>{0, 6, -24}));

    StoredSnow old;
    // The older section has no time step line, and in this hourly run its values arrive unscaled.
    WriteFile(old.File("v1.txt"), "[snow_model]\n2 (number of subasins)\n1\t1.5\n1\t2\n1\t3\n2\t4\n2\t5\n2\t6\n\n");
    old.snow->ReadStorageContent(old.File("v1.txt"), 1);
    EXPECT_NE(old.g.Console().find("couldn't find section [snow_model_v2], looking now for [snow_model] in "),
              std::string::npos);
    EXPECT_EQ(old.snow->Qice, (std::vector<double>{0, 1.5, 4}));
    EXPECT_EQ(old.snow->Qsnow, (std::vector<double>{0, 3, 6}));
}

TEST(SnowStorageContent, FilesThatDoNotFitThisRunEndIt) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"[snow_model_v2]\n3 (number of subasins)\n60\n", "number of subbasins"},
        {"[snow_model_v2]\n2\n60\n1\t1\n2\t1\n", "subbasin code"},
        {"[routing_model_v2]\n1\n", "error locking for the section [snow_model_v2] or [snow_model] in "},
        {"[snow_model_v2]\n2\n60\n1\t1\n1\t1\n", "no number in "},
        // A time step that divides by zero, and values no store can hold:
        // named as written, with the file and its line.
        {"[snow_model_v2]\n2 (number of subasins)\n0.000 (timestep in minutes)\n1\t1\n",
         "error in storage file content reading timestep: 0 is no time step"},
        {"[snow_model_v2]\n2 (number of subasins)\n-inf (timestep in minutes)\n1\t1\n",
         "reading timestep: -inf is no finite number"},
        {"[snow_model_v2]\n2 (number of subasins)\n60 (timestep in minutes)\n1\t1e400(TG code and Qice_slr "
         "value)\n",
         "reading outflow: 1e400 is no finite number ("},
        {"[snow_model_v2]\n2 (number of subasins)\n60 (timestep in minutes)\n1\t1(x)\n1\tnan(x)\n",
         ".txt, line 5)"},
    };
    for (const Case& c : cases) {
        // A new model for each case keeps the console free of messages from the case before.
        StoredSnow s;
        WriteFile(s.File("bad.txt"), c.text);
        EXPECT_EQ(ThrownCode([&] { s.snow->ReadStorageContent(s.File("bad.txt"), 1); }), 71) << c.text;
        EXPECT_NE(s.g.Console().find(c.message), std::string::npos) << s.g.Console();
    }
}

TEST(SnowStorageContent, ReadFlagsAndMissingFiles) {
    // Flags 2 and 4 keep no name: nothing is written at the end.
    for (const int flag : {2, 4}) {
        StoredSnow s;
        s.snow->ReadStorageContent(s.File("storage.txt"), flag);
        s.snow->SetQg(nullptr);
        s.snow->DeleteModule();
        EXPECT_FALSE(std::filesystem::exists(s.File("storage.txt"))) << flag;
    }
    // A missing file is a cold start with the initial values.
    StoredSnow cold;
    cold.snow->Qice[1] = 3;
    cold.snow->ReadStorageContent(cold.File("missing.txt"), 1);
    EXPECT_EQ(cold.snow->Qice[1], 3);
    EXPECT_NE(cold.g.Console().find("glacier model will be run with cold start initialization values"),
              std::string::npos);
    // Without the handed-over Qg the model was not initialised: no section.
    StoredSnow unlinked;
    unlinked.snow->ReadStorageContent(unlinked.File("storage.txt"), 0);
    unlinked.snow->DeleteModule();
    EXPECT_FALSE(std::filesystem::exists(unlinked.File("storage.txt")));
    // Without glacier storages the name is kept and zeros are written.
    StoredSnow plain;
    // The ice line of sub-basin 2 must still appear, with 0, although Qice no longer has an
    // element 2.
    plain.snow->Qice.clear();
    plain.snow->ReadStorageContent(plain.File("storage.txt"), 1);
    plain.snow->SetQg(nullptr);
    plain.snow->DeleteModule();
    EXPECT_NE(ReadFile(plain.File("storage.txt")).find("2\t0(TG code and Qice_slr value)"), std::string::npos);
}

TEST(SnowStorageContent, UnwritableFileIsAWriteError) {
    StoredSnow s;
    // The missing directory goes unnoticed here, since flag 0 just takes the name; the error comes
    // when DeleteModule tries to write.
    s.snow->ReadStorageContent(s.File("no_such_dir/storage.txt"), 0);
    s.snow->SetQg(nullptr);
    EXPECT_EQ(ThrownCode([&] { s.snow->DeleteModule(); }), 18);
    EXPECT_NE(s.g.Console().find("write error " + s.File("no_such_dir/storage.txt")), std::string::npos)
        << s.g.Console();
}

}  // namespace
}  // namespace fluvor
