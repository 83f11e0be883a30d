/*
 * Checks the base class of the models: finding a section in the control file, reading values from
 * it, its error messages and codes, run-wide defaults, date keys, running statistics,
 * interpolation, release and the model log. Reading depends on the position in the open file:
 * FindSection leaves it behind the header line, and each ReadValue or ReadTwoValues takes its
 * values and the rest of that line, so the next call starts on the next line. Most tests build a
 * small control file in a scratch folder, call the model and compare its fields, the thrown code
 * and the captured console.
 */
#include "framework/model_object.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/test_support.h"
#include "unit/framework/diag_capture.h"

namespace fluvor {
namespace {

using test::DiagCapture;
using test::ReadFile;
using test::ThrownCode;
using test::WriteFile;

// A model object reading a control file of the given text, with the name
// "test_model" for messages.
struct ModelWithFile {
    // The file has to be written before it is opened. Opening it is left to this constructor
    // because the model only keeps the path; no section is searched yet, so reading starts at the
    // top.
    explicit ModelWithFile(const std::string& text) {
        WriteFile(diag.dir.file("control.intern"), text);
        model = std::make_unique<modelobject>(&diag.writer, diag.dir.file("control.intern"), false, false, false,
                                              "", "", nullptr, nullptr, nullptr, 0, nullptr);
        model->name = "test_model";
        EXPECT_TRUE(model->controlFile.Open(model->controlFilePath));
    }
    // Gives an empty string when no word is left, which the table of sections uses for a header at
    // the end of the file.
    std::string NextWord() {
        std::string word;
        model->controlFile.ReadWord(word);
        return word;
    }
    // Declared before the model, so it is destroyed after it: the model keeps a pointer to this
    // writer.
    DiagCapture diag;
    std::unique_ptr<modelobject> model;
};

struct SectionCase {
    const char* what;
    std::string text;
    bool found;
    std::string nextWord;  // where the file stands when found
};

TEST(FindSection, HeaderMustBeTheFirstWordOfALine) {
    // The whole first word has to equal the header, case included, and its line has to end in a
    // line break. Text after the header is skipped with its line, so "[snow]  head text" is
    // followed by 5.
    const SectionCase cases[] = {
        {"first word", "x 1\n[snow]  head text\n5 value\n", true, "5"},
        {"after blank lines, indented", "\n\n   [snow]\n\n7\n", true, "7"},
        {"later of two lines", "a [snow]\n[snow]\n8\n", true, "8"},
        {"only in mid-line", "a [snow] b\n5\n", false, ""},
        {"a longer first word", "[snow]x\n5\n", false, ""},
        {"name without brackets", "snow\n5\n", false, ""},
        {"case differs", "[Snow]\n5\n", false, ""},
        {"last line without line break", "x\n[snow]", false, ""},
        {"last line with line break", "x\n[snow]\n", true, ""},
        // Text beyond the kept part of a long line is passed over with it.
        {"behind a long line", "a" + std::string(2500, ' ') + "[snow]\n5\n", false, ""},
        {"empty file", "", false, ""},
    };
    for (const auto& c : cases) {
        ModelWithFile m(c.text);
        EXPECT_EQ(m.model->FindSection("[snow]", false), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(m.NextWord(), c.nextWord) << c.what;
        }
        // With false as second argument a missing section is told by the result alone, without a
        // message or a throw.
        EXPECT_EQ(m.diag.Console(), "") << c.what;
    }
}

TEST(FindSection, RewindsForEverySearch) {
    ModelWithFile m("[b]\n2\n[a]\n1\n");
    ASSERT_TRUE(m.model->FindSection("[a]", true));
    EXPECT_EQ(m.NextWord(), "1");
    // [b] stands before [a], so this search succeeds only because it starts again from the top of
    // the file.
    ASSERT_TRUE(m.model->FindSection("[b]", true));
    EXPECT_EQ(m.NextWord(), "2");
}

TEST(FindSection, MissingSectionIsAControlFileErrorWhenRequired) {
    ModelWithFile m("[y]\n1\n");
    EXPECT_EQ(ThrownCode([&] { m.model->FindSection("[x]", true); }), 17);
    EXPECT_EQ(m.diag.Console(), "error in control file, [x]; (EOF)not found!\n");

    m.model->controlFile.Close();
    // The section is in the file, but the file is closed: this ends in the same code as a missing
    // section.
    EXPECT_EQ(ThrownCode([&] { m.model->FindSection("[y]", true); }), 17);
}

TEST(ReadValue, ReadsTheValueAndTheRestOfItsLine) {
    ModelWithFile m("42 the description\n  2.5\tminutes\nname.asc 12 name and code\nlast");
    int flow = 0;
    double interval = 0;
    std::string fileName;
    int code = 0;
    std::string rest;
    EXPECT_EQ(m.model->ReadValue(m.model->controlFile, "%d", &flow, "flow control parameter for ", rest), 1);
    EXPECT_EQ(flow, 42);
    // The rest begins right after the value, so the blank or tab that ended the value is still
    // part of it.
    EXPECT_EQ(rest, " the description");
    EXPECT_EQ(m.model->ReadValue(m.model->controlFile, "%lf", &interval, "time interval for ", rest), 1);
    EXPECT_EQ(interval, 2.5);
    EXPECT_EQ(rest, "\tminutes");
    EXPECT_EQ(m.model->ReadTwoValues(m.model->controlFile, "%s%d", &fileName, &code, "name of ", rest), 2);
    EXPECT_EQ(fileName, "name.asc");
    EXPECT_EQ(code, 12);
    // The third line's remaining text, " name and code", was consumed with its values; otherwise
    // the next word would be "name".
    EXPECT_EQ(m.NextWord(), "last");
    EXPECT_EQ(m.diag.Console(), "");
}

TEST(ReadValue, UnreadableValueIsNamedWithItsPlace) {
    ModelWithFile m("abc 5 description\n");
    int flow = 0;
    EXPECT_EQ(ThrownCode([&] {
                  // The label is followed directly by the model's name in the message, so it has
                  // to end in a blank.
                  m.model->ReadValue(m.model->controlFile, "%d", &flow, "flow control parameter for ",
                                     m.model->scratch2);
              }),
              17);
    EXPECT_NE(m.diag.Console().find(
                  ", line 1: flow control parameter for test_model \"abc\" is no number\n"),
              std::string::npos)
        << m.diag.Console();
    // The file stands after the word read for the message.
    EXPECT_EQ(m.NextWord(), "5");
}

TEST(ReadValue, OverLongWordIsAControlFileError) {
    // One character longer than a line may be. The word is refused as a whole, and the target
    // stays empty instead of receiving a cut-off name.
    ModelWithFile m(std::string(ControlFile::kLineLength + 1, 'n') + " rest\n");
    std::string word;
    EXPECT_EQ(ThrownCode([&] {
                  m.model->ReadValue(m.model->controlFile, "%s", &word, " Name for ", m.model->scratch2);
              }),
              17);
    EXPECT_EQ(word, "");
}

TEST(ReadTwoValues, FewerThanTwoIsRefusedNamingTheValueAndItsPlace) {
    ModelWithFile m("name x\n");
    std::string fileName;
    int code = 0;
    // "name" is read as the text, but "x" does not fit %d, so one value instead of two is read and
    // the message quotes the word that failed.
    EXPECT_EQ(ThrownCode([&] {
                  m.model->ReadTwoValues(m.model->controlFile, "%s%d", &fileName, &code, "name of ",
                                         m.model->scratch2);
              }),
              17);
    EXPECT_NE(m.diag.Console().find(", line 1: name of test_model \"x\" is no number\n"), std::string::npos)
        << m.diag.Console();
}

// A model whose base part finds the section and reads the switch and the
// interval, as every process model does, and whose own part goes on reading.
class LayeredModel : public modelobject {
public:
    LayeredModel(DiagWriter* w, const std::string& path)
        : modelobject(w, path, false, false, false, "", "", nullptr, nullptr, nullptr, 0, nullptr) {
        // The section header is built from the name, so the name has to be set before the search,
        // and the file has to be open by then.
        name = "layered";
        controlFile.Open(controlFilePath);
        FindSection("[" + name + "]", true);
        ReadValue(controlFile, "%d", &flowControl, "flow control parameter for ", scratch2);
        ReadValue(controlFile, "%lf", &interval, "time interval for ", scratch2);
    }
    void ReadOwnValues() {
        ReadValue(controlFile, "%s", &gridName, "grid name for ", scratch2);
        // The pointers follow the order of the format: two words, an integer and a double, all
        // from one line.
        controlFile.Scan("%s%s%d%lf", {&fileName, &identifier, &fillCode, &defaultValue});
        // Scan stops behind -1.5. Without this call the next ReadValue would meet the word "rest"
        // instead of the 77 on the following line.
        controlFile.ReadRestOfLine(scratch2);
        ReadValue(controlFile, "%d", &last, "last value for ", scratch2);
    }
    // These initial values are set before the constructor's body runs, so they do not overwrite
    // what is read there.
    int flowControl = 0;
    double interval = 0;
    std::string gridName, fileName, identifier;
    int fillCode = 0, last = 0;
    double defaultValue = 0;
};

TEST(ModelObject, DerivedReadingGoesOnWhereTheBaseLeftTheFile) {
    DiagCapture diag;
    WriteFile(diag.dir.file("c.intern"),
              "[other]\n9\n"
              "[layered] the model's section\n"
              "1     switch\n"
              "60    time interval, minutes\n"
              "snowcover   name of the output grid\n"
              "a.asc ident 2 -1.5 rest of the grid line\n"
              "77\n");
    LayeredModel model(&diag.writer, diag.dir.file("c.intern"));
    model.ReadOwnValues();
    EXPECT_EQ(model.flowControl, 1);
    EXPECT_EQ(model.interval, 60);
    EXPECT_EQ(model.gridName, "snowcover");
    EXPECT_EQ(model.fileName, "a.asc");
    EXPECT_EQ(model.identifier, "ident");
    EXPECT_EQ(model.fillCode, 2);
    EXPECT_EQ(model.defaultValue, -1.5);
    EXPECT_EQ(model.last, 77);
    EXPECT_EQ(diag.Console(), "");
}

TEST(ModelObject, FileErrorsHaveTheirMessagesAndCodes) {
    DiagCapture diag;
    modelobject model;
    model.writer = &diag.writer;
    EXPECT_EQ(ThrownCode([&] { model.WriteError("out/a.asc", 3); }), 18);
    EXPECT_EQ(ThrownCode([&] { model.ReadError("in/b.asc", 4); }), 19);
    EXPECT_EQ(ThrownCode([&] { model.ControlFileError("what", "where"); }), 17);
    // The second text of ControlFileError is joined to "not found!" without a blank, which is why
    // "where" runs into it here.
    EXPECT_EQ(diag.Console(),
              "write error out/a.asc ! (3)\n"
              "read error in/b.asc ! (4)\n"
              "error in control file, what; wherenot found!\n");
}

TEST(ModelObject, ConstructorSetsTheRunWideDefaults) {
    DiagCapture diag;
    std::int64_t cells[1] = {12};
    HRUList units;
    modelobject model(&diag.writer, "run.intern", true, false, true, "in/", "out/", cells, nullptr, nullptr, 1,
                      &units);
    EXPECT_EQ(model.writer, &diag.writer);
    EXPECT_EQ(model.controlFilePath, "run.intern");
    EXPECT_TRUE(model.WriteAsciiGrids);
    EXPECT_FALSE(model.WriteDoubleGrids);
    EXPECT_TRUE(model.WriteNetcdfGrids);
    EXPECT_EQ(model.InitialStateDirectory, "in/");
    EXPECT_EQ(model.DefaultOutputDirectory, "out/");
    // The addresses are compared: the model points at the caller's array, and likewise at the
    // caller's list of units, so both have to outlive its use of them.
    EXPECT_EQ(model.cellsPerProcess, cells);
    EXPECT_EQ(model.spinUpSwitch, 1);
    EXPECT_EQ(model.hruList, &units);
    EXPECT_EQ(model.processNumber, 0);
    EXPECT_EQ(model.processCount, 1);
    // Entry 0 is a filler, so that months are looked up by their number from 1 to 12.
    EXPECT_EQ(model.monthLength, (std::array<int, 13>{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}));
    // A year counts as 12 months of 31 days: 12 * 31 * 1440 = 535680 minutes, and a month as 31 *
    // 1440 = 44640. These are weights for ordering dates, not real lengths.
    EXPECT_EQ(model.minutesPerYear, 535680);
    EXPECT_EQ(model.minutesPerMonth, 44640);
    EXPECT_EQ(model.minutesPerDay, 1440);
    EXPECT_EQ(model.minutesPerHour, 60);
    EXPECT_EQ(model.minutesPerMinute, 1);
    EXPECT_EQ(model.foreignXll, 9999);
    EXPECT_EQ(model.foreignCellsize, 9999);
    EXPECT_EQ(model.gifF1, 8.916787e-05);
    EXPECT_EQ(model.gifX2, 0.0767528404);
    EXPECT_EQ(model.gifThreshold, 127);
    EXPECT_FALSE(model.controlFile.IsOpen());
}

TEST(SetEndTime, DateKeyOrdersDates) {
    modelobject model;
    model.SetEndTime(2000, 1, 1, 0, 0);
    // 2000 * 535680 + 1 * 44640 + 1 * 1440 = 1071406080: year, month and day each count in full,
    // without subtracting 1.
    EXPECT_EQ(model.dateKey, 1071406080);
    EXPECT_EQ(model.endYear, 2000);
    const auto key = [&](long y, long mo, long d, long h, long mi) {
        model.SetEndTime(y, mo, d, h, mi);
        return model.dateKey;
    };
    EXPECT_LT(key(2000, 1, 31, 0, 0), key(2000, 2, 1, 0, 0));
    // 31 January 24:00 is 1 February 00:00.
    EXPECT_EQ(key(2000, 1, 31, 24, 0), key(2000, 2, 1, 0, 0));
    // The closest case across a year: the two keys differ by exactly 1, as the last minute of a
    // 31-day December is followed by the first of January.
    EXPECT_LT(key(1999, 12, 31, 23, 59), key(2000, 1, 1, 0, 0));
}

struct StatisticsCase {
    const char* what;
    std::vector<std::pair<double, double>> values;  // value, weight
    double count, min, max, sum, mean, stdDev;
};

TEST(RunningStatistics, Cases) {
    // The count is the sum of the weights. In the case "weights" it is 2 + 1 + 1 = 4 and the sum
    // is 2 * 1 + 4 + 1 = 7; the weighted squares add up to 19, so the variance is (19 - 49 / 4) /
    // 3 = 2.25 and the deviation 1.5. With two values the deviation is still -9999. A value counts
    // only if it is above the no-data value plus 1: -9998.5 is dropped and -9997.5 is kept.
    const StatisticsCase cases[] = {
        {"no value", {}, 0, 0, 0, 0, -9999, -9999},
        {"two values", {{1, 1}, {3, 1}}, 2, 1, 3, 4, 2, -9999},
        {"three values", {{2, 1}, {1, 1}, {3, 1}}, 3, 1, 3, 6, 2, 1},
        {"weights", {{1, 2}, {4, 1}, {1, 1}}, 4, 1, 4, 7, 1.75, 1.5},
        {"no-data and near no-data ignored", {{-9999, 1}, {-9998.5, 1}, {5, 1}}, 1, 5, 5, 5, 5, -9999},
        {"just above the threshold", {{-9997.5, 1}}, 1, -9997.5, -9997.5, -9997.5, -9997.5, -9999},
        // Rounding makes this variance slightly negative.
        {"equal values", {{0.1, 1}, {0.1, 1}, {0.1, 1}}, 3, 0.1, 0.1, 0.1 + 0.1 + 0.1, (0.1 + 0.1 + 0.1) / 3, 0},
    };
    for (const auto& c : cases) {
        modelobject model;
        model.ResetStatistics(-9999);
        for (const auto& [v, w] : c.values) model.AddStatisticsValue(v, w);
        double count, min, max, sum, mean, stdDev;
        model.GetStatistics(count, min, max, sum, mean, stdDev);
        EXPECT_EQ(count, c.count) << c.what;
        EXPECT_EQ(min, c.min) << c.what;
        EXPECT_EQ(max, c.max) << c.what;
        EXPECT_DOUBLE_EQ(sum, c.sum) << c.what;
        EXPECT_DOUBLE_EQ(mean, c.mean) << c.what;
        EXPECT_DOUBLE_EQ(stdDev, c.stdDev) << c.what;
    }
}

TEST(RunningStatistics, ResetStartsAfresh) {
    modelobject model;
    model.ResetStatistics(-9999);
    model.AddStatisticsValue(10, 1);
    model.ResetStatistics(0);
    model.AddStatisticsValue(0.5, 1);  // not above the new threshold 1
    model.AddStatisticsValue(3, 1);
    double count, min, max, sum, mean, stdDev;
    model.GetStatistics(count, min, max, sum, mean, stdDev);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(min, 3);
    // The 10 added before the second reset would show up here if the old extremes had been kept.
    EXPECT_EQ(max, 3);
}

TEST(Interpolate, LinearBetweenTwoPoints) {
    modelobject model;
    // Both points have the same x, which would mean a division by zero; the y of the first point
    // is returned instead.
    EXPECT_EQ(model.Interpolate(2, 5, 2, 7, 3), 5);
    EXPECT_DOUBLE_EQ(model.Interpolate(0, 0, 10, 20, 2.5), 5);
    // The x of 2 lies beyond both points, and the line is simply continued: 1 + 2 * 2 = 5.
    EXPECT_DOUBLE_EQ(model.Interpolate(0, 1, 1, 3, 2), 5);
}

// Lives outside the test so that the deleters below can count without capturing anything.
int deletedComponents = 0;

TEST(DeleteModule, ReportsAndReleasesEverythingItOwns) {
    ModelWithFile m("[a]\n1\n");
    m.model->scratch1 = "x";
    int dummy = 0;
    // The address of an int serves as the component. That works only because the deleter counts
    // and does not touch the object it is given.
    m.model->netcdfWriter = OwnedComponent<NetcdfGridWriter>(reinterpret_cast<NetcdfGridWriter*>(&dummy),
                                                             [](NetcdfGridWriter*) { ++deletedComponents; });
    m.model->netcdfReader = OwnedComponent<NetcdfGridReader>(reinterpret_cast<NetcdfGridReader*>(&dummy),
                                                             [](NetcdfGridReader*) { ++deletedComponents; });
    m.model->DeleteModule();
    // The name appears in the message, so it is written before DeleteModule clears the name.
    EXPECT_EQ(m.diag.Console(), "deleting module test_model\n");
    EXPECT_FALSE(m.model->controlFile.IsOpen());
    EXPECT_EQ(m.model->name, "");
    EXPECT_EQ(m.model->controlFilePath, "");
    EXPECT_EQ(m.model->scratch1, "");
    EXPECT_EQ(deletedComponents, 2);
    EXPECT_EQ(m.model->netcdfWriter, nullptr);
}

TEST(WriteModelLog, AppendsTimeStampedLinesOnProcessZero) {
    DiagCapture diag;
    const auto previous = std::filesystem::current_path();
    // The log is opened by its bare name in the working directory, so the test moves into the
    // scratch folder and has to go back afterwards.
    std::filesystem::current_path(diag.dir.path());
    modelobject model(&diag.writer, "", false, false, false, "", "", nullptr, nullptr, nullptr, 0, nullptr);
    model.WriteModelLog("first");
    model.WriteModelLog("second");
    // With a process number other than 0 the call adds nothing to this log.
    model.processNumber = 1;
    model.WriteModelLog("not written");
    const std::string log = ReadFile(diag.dir.file("modell_0.log"));
    std::filesystem::current_path(previous);
    // The time stamp ends in a line break of its own, so the text follows on the next line after
    // ": ". Days below 10 are padded with a blank, hence [ \\d]. The match covers the whole file,
    // so a third entry would fail it.
    const std::string stamp = "\\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n";
    EXPECT_TRUE(std::regex_match(log, std::regex(stamp + ": first\n" + stamp + ": second\n"))) << log;
}

}  // namespace
}  // namespace fluvor
