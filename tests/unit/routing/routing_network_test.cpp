/*
 * Builds small river networks from control-file text and checks either the resulting model or the
 * error code and message that a bad text ends in. A fixture is made from sub-basin codes and their
 * zone areas in km2; Build() reads a head and the entries (TG, OL, SUMTRIB, ZL, SP) into the model
 * and returns 0 or the error code, and Element(1) is then the first TG entry. Messages gather in
 * the fixture's console text. Routing a step has a fixed order: Build(), Start(), runoff into
 * qgRows, Step(), Outflow(). Element, channel and sub-basin indices count from 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/abfrel_record.h"
#include "framework/routing_target.h"
#include "unit/routing/routing_fixture.h"

namespace fluvor {
namespace {

using test::ChannelValues;
using test::RoutingFixture;

const std::string kHead = "1 routing\n60 minutes\n1 1000 20 1 qmin qmax intervals subintervals\n";
// The second argument is the main channel width, the eighth the length in m and the ninth the
// catchment area in km2. The cases with impossible channels below are variations of these values.
const std::string kChannel = ChannelValues(2, 10, 50, 2, 30, 20, 0.001, 20000, 100);

// Each code equals its sub-basin's index here, so expected index lists can be read as codes. The
// zone areas add up to 150 km2, and codes such as 7, 8 and 9 are unknown.
RoutingFixture FiveBasins() { return RoutingFixture({1, 2, 3, 4, 5}, {10, 20, 30, 40, 50}); }

// The SP entry of reservoir 7 with the given options.
std::string Reservoir(const std::string& options) { return "SP 7 (file = r.txt " + options + ")"; }

// Copies the model's tributary order up to the first entry below 1, which ends the list. The cap
// of 2 * n entries, 10 for five sub-basins, stops the walk if no such entry comes.
std::vector<int> OrderList(const abflussmodellklasse& model, int n) {
    std::vector<int> list;
    for (int k = 1; k <= 2 * n && model.routingTarget.tributaryOrder[k] >= 1; ++k)
        list.push_back(model.routingTarget.tributaryOrder[k]);
    return list;
}

// Table-driven: each case builds one element and compares what the grammar made of the text. A
// blank before "&" matters: "3&4&5" is one joined list, while in "3 &4" the list ends after 3 and
// sub-basin 4 is no tributary.
TEST(RoutingNetwork, GrammarBuildsChannelsTributariesAndTables) {
    struct Case {
        std::string name;
        std::string descriptions;
        std::vector<int> order;           // tributary order list (sub-basin indices)
        // A SUMTRIB channel counts as one channel and appears here with its first code alone, so
        // "3&4&5" gives {3}; the codes behind "&" are found in the next list.
        std::vector<int> channelCodes;    // tributary code of every channel of element 1
        // The first number is the count of "&" codes and the codes follow: "3&4&5" gives {2, 4,
        // 5}, and a SUMTRIB without joined codes gives {0}. An empty list means the case has no
        // SUMTRIB channel to look at.
        std::vector<int> firstSumCodes;   // "&" codes of the first SUMTRIB channel
    };
    const std::vector<Case> cases = {
        {"OL", "TG 5 (AE=150, AD=1)\nOL 1 " + kChannel + "\nOL 2 " + kChannel, {1, 2}, {1, 2}, {}},
        {"SUMTRIB joined", "TG 1 (AE=130, AD=1)\nSUMTRIB 3&4&5 " + kChannel, {3, 4, 5}, {3}, {2, 4, 5}},
        {"SUMTRIB blank ends list", "TG 1 (AE=40, AD=1)\nSUMTRIB 3 &4 " + kChannel, {3}, {3}, {0}},
        {"free text between values", "TG 5 (any words here = 150, divisor is = 1) OL 2 (a = 1, b (x) = 2,"
                                     " c=3,d=4,e=5,f=6,g=7,h=0.001,i=100,j=5)",
         {2}, {2}, {}},
    };
    for (const Case& c : cases) {
        // A new fixture per case keeps the model and the messages of one case out of the next.
        RoutingFixture f = FiveBasins();
        // AE is only a control value. The first case states 150 km2 where the zones give 50 + 10 +
        // 20 = 80, and the build still has to succeed. ASSERT ends the test on failure, because
        // the lines below read the model.
        ASSERT_EQ(f.Build(kHead, c.descriptions), 0) << c.name << f.diag.Console();
        EXPECT_EQ(OrderList(*f.model, 5), c.order) << c.name;
        routingclass& el = f.Element(1);
        std::vector<int> channels;
        for (int k = 1; k <= el.ChannelCount(); ++k) channels.push_back(el.tributaryCode[static_cast<std::size_t>(k)]);
        EXPECT_EQ(channels, c.channelCodes) << c.name;
        // Without this guard, nOL + 1 would point behind the last channel of a case that has OL
        // entries alone.
        if (!c.firstSumCodes.empty()) {
            // SUMTRIB channels are numbered after the OL channels, so the first one is channel nOL
            // + 1; with no OL entry that is channel 1.
            const auto& list = el.sumCodes[static_cast<std::size_t>(el.nOL + 1)];
            EXPECT_EQ(list, c.firstSumCodes) << c.name;
        }
        // Tributaries named behind "&" drain to the element just like the first one: for "3&4&5"
        // the entries 3, 4 and 5 must all point to sub-basin 1.
        for (int i : c.order) EXPECT_EQ(f.model->routingTarget.receiver[i], el.ownIndex) << c.name;
        EXPECT_EQ(f.model->routingTarget.element[el.ownIndex], 1) << c.name;
    }
    // The free text case read its values in order: b (x) = 2 is the flood-plain
    // storage constant, d = 4 the flood-plain width, h the slope.
    RoutingFixture f = FiveBasins();
    ASSERT_EQ(f.Build(kHead, cases[3].descriptions), 0);
    // Values are taken by position, not by name: the third is the main channel width, the fourth
    // the flood-plain width, the eighth the slope, the ninth the length and the tenth the
    // catchment area. The index 1 is the channel number.
    EXPECT_DOUBLE_EQ(f.Element(1).mainWidth[1], 3);
    EXPECT_DOUBLE_EQ(f.Element(1).floodWidth[1], 4);
    // The element keeps the square root of the slope, not the slope itself.
    EXPECT_DOUBLE_EQ(f.Element(1).sqrtSlope[1], std::sqrt(0.001));
    EXPECT_DOUBLE_EQ(f.Element(1).catchmentArea[1], 5);
}

TEST(RoutingNetwork, MissingValuesSpillIntoTheNextEntryAndKeysCountOnlyAsWords) {
    RoutingFixture f = FiveBasins();
    // The first OL entry has nine values: its length comes from the second
    // entry's first value, and its catchment area from the second one.
    ASSERT_EQ(f.Build(kHead, "TG 5 (AE=150, AD=1)\nOL 1 (a=1,b=1,c=3,d=4,e=5,f=6,g=7,h=0.001,i=100)\n"
                             "OL 2 (a=777,b=888,c=3,d=4,e=5,f=6,g=7,h=0.001,i=100,j=5)"),
              0)
        << f.diag.Console();
    // The ninth value is still the entry's own i=100, so the length is 100.
    EXPECT_DOUBLE_EQ(f.Element(1).length[1], 100);
    // The tenth value is the one missing, so reading goes on past the key "OL 2" and takes the
    // next value in the text, a=777.
    EXPECT_DOUBLE_EQ(f.Element(1).catchmentArea[1], 777);
    // The borrowed value is not used up: the second entry still reads from its own start, and its
    // third value c=3 is its main channel width.
    EXPECT_DOUBLE_EQ(f.Element(1).mainWidth[2], 3);

    // An entry key counts only as a word of its own: the capital pair inside
    // a value name makes no abstraction.
    RoutingFixture g = FiveBasins();
    ASSERT_EQ(g.Build(kHead, "TG 5 (AE=150, AD=1)\nOL 1 (kh=1,kv=1,Bm=3,Bv=4,Tm=5,Km=6,Kv=7,I=0.001,LENGTH_TOTAL=9,A=5)"),
              0)
        << g.diag.Console();
    EXPECT_NE(g.diag.Console().find("number of abstractions         (AL)  : 0"), std::string::npos)
        << g.diag.Console();
    // The pair in question is the "AL" at the end of LENGTH_TOTAL. Both the printed count and the
    // element's own count must stay 0.
    EXPECT_EQ(g.Element(1).nAL, 0);
    // The odd name still delivers its value, the ninth of the entry.
    EXPECT_DOUBLE_EQ(g.Element(1).length[1], 9);
    // A line that ends in a value and one that starts with a key meet as two
    // words.
    RoutingFixture h = FiveBasins();
    // No parentheses separate the entries here. Were the lines joined without a gap, the text
    // would read "A=5OL 2" and the second OL would no longer stand as a word of its own.
    ASSERT_EQ(h.Build(kHead, "TG 5 AE=150 AD=1\nOL 1 kh=1 kv=1 Bm=3 Bv=4 Tm=5 Km=6 Kv=7 I=0.001 L=100 A=5\n"
                             "OL 2 kh=1 kv=1 Bm=3 Bv=4 Tm=5 Km=6 Kv=7 I=0.001 L=100 A=5"),
              0)
        << h.diag.Console();
    EXPECT_EQ(h.Element(1).nOL, 2);
    EXPECT_EQ(OrderList(*h.model, 5), (std::vector<int>{1, 2}));
}

// The codes group the causes: 41 for sub-basin and tributary codes, 42 for inflow numbers and
// modes, 40 for text that is too long, 38 for a misspelt key or an early end of file, and 17 for
// values out of range. The message is checked too, since many causes share a code.
TEST(RoutingNetwork, RejectsBadDescriptionsWithCodeAndMessage) {
    struct Case {
        std::string name;
        std::string head;
        std::string descriptions;
        std::string extra;
        int code;
        // Part of the expected console text. "<dir>" stands for the fixture's directory, which is
        // known only once the case runs.
        std::string fragment;
    };
    // The 2399 blanks and the entries before them together pass the limit of 2400 characters,
    // though the visible text is short.
    const std::string longLine = "TG 5 (AE=150, AD=1) OL 1 " + kChannel + std::string(2399, ' ');
    const std::vector<Case> cases = {
        {"unknown TG code", kHead, "TG 9 (AE=1, AD=1)\nOL 1 " + kChannel, "", 41, "there is no subbasin with code 9"},
        {"self loop", kHead, "TG 5 (AE=1, AD=1)\nOL 5 " + kChannel, "", 41, "is equal to subbasin code"},
        {"unknown tributary", kHead, "TG 5 (AE=1, AD=1)\nOL 8 " + kChannel, "", 41,
         "there cant be a tributary with code 8"},
        {"unknown & code", kHead, "TG 1 (AE=1, AD=1)\nSUMTRIB 3&8 " + kChannel, "", 41,
         "there cant be a tributary with code 8"},
        {"& code equal to own", kHead, "TG 1 (AE=1, AD=1)\nSUMTRIB 3&1 " + kChannel, "", 41,
         "is equal to subbasin code"},
        {"ten & codes", kHead, "TG 1 (AE=1, AD=1)\nSUMTRIB 2&3&4&5&2&3&4&5&2&3&4 " + kChannel, "", 41,
         "more than 9 \"&\" codes"},
        {"inflow above count", kHead, "TG 5 (AE=1, AD=1)\nZL 2 (mode=constant, q=1) " + kChannel, "", 42,
         "there is/are only 1 inflow(s)"},
        {"inflow below 1", kHead, "TG 5 (AE=1, AD=1)\nZL 0 (mode=constant, q=1) " + kChannel, "", 42,
         "there is/are only 1 inflow(s)"},
        {"unknown inflow mode", kHead, "TG 5 (AE=1, AD=1)\nZL 1 (mode= extern2 q=1) " + kChannel, "", 42,
         "the modus \"extern2\" is not supported for inflow 1"},
        // An entry key in another letter case would end the descriptions there.
        {"entry key in lower case", kHead, "TG 5 (AE=1, AD=1)\nol 1 " + kChannel + "\nTG 1 (AE=1, AD=1)", "", 38,
         "/run, line 16: the key \"ol\" is written \"OL\""},
        {"line too long", kHead, longLine, "", 40, "string is too long (max. 2400 chars)"},
        {"description too long", kHead,
         "TG 5 (AE=150, AD=1)" + [] {
             std::string s;
             // Twelve lines with 2100 blanks each make more than 25200 characters, over the limit
             // of 24000 for a whole description. Each line must itself stay within 2400, or the
             // line limit would answer first.
             for (int i = 0; i < 12; ++i) s += "\nOL 1 " + std::string(2100, ' ') + kChannel;
             return s;
         }(),
         "", 40, "is too long (max. 24000 chars)"},
        {"qmin not positive", "1\n60\n0 1000 20 1\n", "TG 5 (AE=1, AD=1)", "", 17,
         "values for min/max specific discharge"},
        {"qmax not above qmin", "1\n60\n10 10 20 1\n", "TG 5 (AE=1, AD=1)", "", 17,
         "values for min/max specific discharge"},
        {"no interval", "1\n60\n1 1000 0.5 1\n", "TG 5 (AE=1, AD=1)", "", 17, "values for min/max specific discharge"},
        {"no sub-interval", "1\n60\n1 1000 20 0\n", "TG 5 (AE=1, AD=1)", "", 17,
         "line 10: [routing_model] the number of sub-intervals per time step 0 is out of range, it must lie between 1 "
         "and 1073741823"},
        {"sub-intervals beyond an int's half", "1\n60\n1 1000 20 1073741824\n", "TG 5 (AE=1, AD=1)", "", 17,
         "line 10: [routing_model] the number of sub-intervals per time step 1073741824 is out of range"},
        // Numbers a description cannot hold: the value as written, where.
        {"area inf", kHead, "TG 5 (AE=inf, AD=1)\nOL 1 " + kChannel, "", 17,
         "/run, line 15: catchment area (TG) \"inf\" is no finite number"},
        {"area beyond double", kHead, "TG 5 (AE=1e400, AD=1)", "", 17, "catchment area (TG) \"1e400\" is no finite"},
        {"area negative", kHead, "TG 5 (AE=-3, AD=1)", "", 17, "catchment area (TG) -3 is negative"},
        {"divisor 0", kHead, "TG 5 (AE=1, AD=0)\nOL 1 " + kChannel, "", 17, "area divisor (TG) 0 is not positive"},
        {"divisor no number", kHead, "TG 5 (AE=1, AD=abc)", "", 17, "area divisor (TG) \"abc\" is no finite number"},
        {"divisor nan", kHead, "TG 5 (AE=1, AD=nan)", "", 17, "area divisor (TG) \"nan\" is no finite number"},
        {"channel area inf", kHead,
         "TG 5 (AE=1, AD=1)\nOL 1 " + ChannelValues(2, 10, 50, 2, 30, 20, 0.001, 20000, HUGE_VAL), "", 17,
         "catchment area of channel 1 \"inf\" is no finite number"},
        {"channel slope no number", kHead, "TG 5 (AE=1, AD=1)\nOL 1 (a=1,b=1,c=3,d=4,e=5,f=6,g=7,h=x,i=100,j=5)", "",
         17, "/run, line 16: slope of channel 1 \"x\" is no finite number"},
        {"inflow constant inf", kHead, "TG 5 (AE=1, AD=1)\nZL 1 (mode=constant q=-inf) " + kChannel, "", 17,
         "constant inflow 1 \"-inf\" is no finite number"},
        {"inflow start row", kHead, "TG 5 (AE=1, AD=1)\nZL 1 (mode= extern file= in.txt row=1e12 col=2) " + kChannel,
         "", 17, "start row of inflow 1 1e+12 is no row or column number"},
        // Channels no river has: their tables would take for ever or all memory.
        {"channel length 1e30", kHead,
         "TG 5 (AE=1, AD=1)\nOL 1 " + ChannelValues(2, 10, 50, 2, 30, 20, 0.001, 1e30, 100), "", 17,
         "time steps: no river channel is that slow"},
        {"main channel width 1e30", kHead,
         "TG 5 (AE=1, AD=1)\nOL 1 " + ChannelValues(2, 1e30, 50, 2, 30, 20, 0.001, 20000, 100), "", 17,
         "time steps: no river channel is that slow"},
        // A channel area that is not positive is the smallest area (1e-6 km2): legal, but 9 km of channel
        // over 1 m2 take about 19 000 h at the smallest discharge.
        {"channel of 9 km over no area", kHead,
         "TG 5 (AE=1, AD=1)\nOL 1 " + ChannelValues(2, 12, 80, 1.5, 30, 15, 0.004, 9000, 0), "", 17,
         "is longer than a year: no river channel is that slow"},
        {"channel area 1e300", kHead,
         "TG 5 (AE=1, AD=1)\nOL 1 " + ChannelValues(2, 10, 50, 2, 30, 20, 0.001, 20000, 1e300), "", 17,
         "catchment area of channel 1 1e+300 km2 is larger than the Earth's surface"},
        // Reservoir options: the description, the control file as written and
        // the line of the entry, the reservoir and the key.
        {"reservoir A0 inf", kHead,
         "TG 5 (AE=1, AD=1)\nTG 1 (AE=1, AD=1)\n" + Reservoir("V0 = 100 A0 = inf C0 = 0"), "", 17,
         "routing description 2 (subbasin 1) in <dir>/run, line 17: A0 of reservoir 7 \"inf\" is no finite number"},
        {"reservoir A0 no number", kHead, "TG 5 (AE=1, AD=1)\n" + Reservoir("V0 = 100 A0 = big C0 = 0"), "", 17,
         "A0 of reservoir 7 \"big\" is no finite number"},
        {"reservoir A0 beyond the Earth", kHead, "TG 5 (AE=1, AD=1)\n" + Reservoir("V0 = 100 A0 = 1e15 C0 = 0"), "", 17,
         "A0 of reservoir 7 1e+15 m2 is larger than the Earth's surface"},
        // The level and the balance in mm divide by the area: 1e-300 m2 made them infinite.
        {"reservoir A0 1e-300", kHead, "TG 5 (AE=1, AD=1)\n" + Reservoir("V0 = 100 A0 = 1e-300 C0 = 0"), "", 17,
         "A0 of reservoir 7 1e-300 m2 is neither 0 (no area) nor at least 1 m2"},
        {"reservoir V0 nan", kHead, "TG 5 (AE=1, AD=1)\n" + Reservoir("V0 = nan A0 = 5 C0 = 0"), "", 17,
         "V0 of reservoir 7 \"nan\" is no finite number"},
        {"reservoir V0 negative", kHead, "TG 5 (AE=1, AD=1)\n" + Reservoir("V0 = -5 C0 = 0"), "", 17,
         "V0 of reservoir 7 -5 m3 is negative"},
        {"reservoir W0 -inf", kHead, "TG 5 (AE=1, AD=1)\n" + Reservoir("V0 = 100 W0 = -inf C0 = 0"), "", 17,
         "W0 of reservoir 7 \"-inf\" is no finite number"},
        {"reservoir W0 1e5", kHead, "TG 5 (AE=1, AD=1)\n" + Reservoir("V0 = 100 W0 = 1e5 C0 = 0"), "", 17,
         "W0 of reservoir 7 100000 m is no water level on Earth"},
        {"reservoir C0 nan", kHead, "TG 5 (AE=1, AD=1)\n" + Reservoir("V0 = 100 C0 = 0 nan 0"), "", 17,
         "C0 of reservoir 7 \"nan\" is no finite number"},
        {"reservoir dTmin 0", kHead, "TG 5 (AE=1, AD=1)\n" + Reservoir("V0 = 100 C0 = 0 dTmin = 0"), "", 17,
         "dTmin of reservoir 7 0 s is not positive"},
        {"reservoir dTmin 1e-9", kHead, "TG 5 (AE=1, AD=1)\n" + Reservoir("V0 = 100 C0 = 0 dTmin = 1e-9"), "", 17,
         "dTmin of reservoir 7 1e-09 s makes more than 2147483647 sub-steps of the 60-minute time step"},
        {"reservoir dTmin 1e999", kHead, "TG 5 (AE=1, AD=1)\n" + Reservoir("V0 = 100 C0 = 0 dTmin = 1e999"), "", 17,
         "dTmin of reservoir 7 \"1e999\" is no finite number"},
        {"reservoir running mean 1e30", kHead,
         "TG 5 (AE=1, AD=1)\n" + Reservoir("V0 = 100 C0 = 0 UseRunningAvg = 1e30"), "", 17,
         "UseRunningAvg of reservoir 7 1e+30 is no number of hours from 0 to 35791394"},
        {"reservoir running mean 40000000", kHead,
         "TG 5 (AE=1, AD=1)\n" + Reservoir("V0 = 100 C0 = 0 UseRunningAvg = 40000000"), "", 17,
         "UseRunningAvg of reservoir 7 40000000 is no number of hours from 0 to 35791394"},
        {"reservoir running mean -1", kHead,
         "TG 5 (AE=1, AD=1)\n" + Reservoir("V0 = 100 C0 = 0 UseRunningAvg = -1"), "", 17,
         "UseRunningAvg of reservoir 7 -1 is no number of hours"},
        // The routing mode is derived from the switch.
        {"flow control -2147483648", "-2147483648\n60\n1 1000 20 1\n", "TG 5 (AE=1, AD=1)", "", 17,
         "[routing_model] in <dir>/run.intern: flow control parameter -2147483648 is none of 0 (off), 1"},
        {"flow control 4", "4\n60\n1 1000 20 1\n", "TG 5 (AE=1, AD=1)", "", 17,
         "flow control parameter 4 is none of 0 (off), 1"},
    };
    for (const Case& c : cases) {
        RoutingFixture f = FiveBasins();
        // EXPECT rather than ASSERT, so one failing case does not hide the ones after it.
        EXPECT_EQ(f.Build(c.head, c.descriptions), c.code) << c.name;
        std::string fragment = c.fragment;
        if (const std::size_t at = fragment.find("<dir>"); at != std::string::npos)
            fragment.replace(at, 5, f.diag.dir.path().string());
        EXPECT_NE(f.diag.Console().find(fragment), std::string::npos) << c.name << "\n" << f.diag.Console();
    }
    // A descriptor naming no sub-basin, and a line too long that ends the file.
    RoutingFixture d = FiveBasins();
    // The last argument holds one descriptor, for code 7, while the basins go from 1 to 5. An
    // unknown code gives 17 here, not the 41 of a TG or OL entry.
    EXPECT_EQ(d.Build(kHead, "TG 5 (AE=1, AD=1)", 0, "none.txt", "1\n7 2\n"), 17);
    EXPECT_NE(d.diag.Console().find("there is no subbasin with code 7"), std::string::npos) << d.diag.Console();
    RoutingFixture last = FiveBasins();
    // The control file is written directly so that the long line is its very end, with no line
    // break after it. The length limit must hold there as well.
    test::WriteFile(last.diag.dir.file("run.intern"),
                    "[output_interval]\n24\n0\n0\n0\n[routing_model]\n" + kHead + "Q.tab 2001\nnone.txt\n0\n0\n" +
                        longLine);
    int code = 0;
    // The constructor reports a failure twice: it throws the code and also leaves it in its first
    // argument, so both are compared.
    EXPECT_EQ(test::ThrownCode([&] {
                  abflussmodellklasse m(code, last.context, nullptr, 0, "routing_model", 0, nullptr, 0);
              }),
              40);
    EXPECT_EQ(code, 40);
    // End of file inside a description.
    RoutingFixture eof = FiveBasins();
    // The file stops after a complete TG entry. The reader is still looking for the rest of the
    // description at that point, which gives 38.
    test::WriteFile(eof.diag.dir.file("run.intern"), "[output_interval]\n24\n0\n0\n0\n[routing_model]\n" + kHead +
                                                          "Q.tab 2001\nnone.txt\n0\n0\nTG 5 (AE=1, AD=1)\n");
    EXPECT_EQ(test::ThrownCode([&] {
                  abflussmodellklasse m(code, eof.context, nullptr, 0, "routing_model", 0, nullptr, 0);
              }),
              38);
    EXPECT_NE(eof.diag.Console().find("error reading a routing description from control file! (eof reached)."),
              std::string::npos)
        << eof.diag.Console();
}

TEST(RoutingNetwork, AreaCheckAndUnitConversions) {
    // 1 -> 2 -> 3, 4 -> 3: the area of everything each element drains.
    RoutingFixture f({1, 2, 3, 4}, {10, 20, 30, 40});
    // The control areas miss the zone areas on purpose: 30.0005 against 10 + 20 = 30 is within the
    // tolerance, 95 against 10 + 20 + 30 + 40 = 100 is not. The divisor 2 of the second element
    // shows up in its shares below.
    ASSERT_EQ(f.Build(kHead, "TG 2 (AE=30.0005, AD=1)\nOL 1 " + kChannel + "\nTG 3 (AE=95, AD=2)\nOL 2 " + kChannel +
                                 "\nOL 4 " + kChannel),
              0)
        << f.diag.Console();
    const AbfrelRecord* abfrel = f.model->GetAbfrel();
    ASSERT_NE(abfrel, nullptr);
    // Entry 0 is the total area in km2. The others are the area drained at each sub-basin as a
    // part of it: sub-basin 2 drains itself and sub-basin 1, so 30 / 100 = 0.3, and sub-basin 3
    // drains everything, so 1.0.
    EXPECT_DOUBLE_EQ(abfrel->areaFactors[0], 100);
    EXPECT_NEAR(abfrel->areaFactors[1], 0.1, 1e-15);
    EXPECT_NEAR(abfrel->areaFactors[2], 0.3, 1e-15);
    EXPECT_NEAR(abfrel->areaFactors[3], 1.0, 1e-15);
    EXPECT_NEAR(abfrel->areaFactors[4], 0.4, 1e-15);
    EXPECT_EQ(abfrel->areaDivisors[3], 2);
    // Element 2: own 0.3, tributary 2 (already 0.3 drained), tributary 4 (0.4).
    EXPECT_NEAR(f.Element(2).areaShare[0], 0.3 / 1.0 * 2, 1e-14);
    // A share is the drained part divided by that of the element, times the area divisor. The
    // three shares are 0.6, 0.6 and 0.8 and add up to the divisor 2. Index 0 is the element's own
    // sub-basin; the channels follow by number.
    EXPECT_NEAR(f.Element(2).areaShare[1], 0.3 / 1.0 * 2, 1e-14);
    EXPECT_NEAR(f.Element(2).areaShare[2], 0.4 / 1.0 * 2, 1e-14);
    // The zone area wins; a control value within 0.001 km2 of it without a
    // message (the elements below take the water by the zone areas).
    EXPECT_DOUBLE_EQ(f.Element(1).area, 30);
    EXPECT_DOUBLE_EQ(f.Element(2).area, 100);
    const std::string console = f.diag.Console();
    EXPECT_EQ(console.find("Basin 2: area in contr.file:"), std::string::npos) << console;
    EXPECT_NE(console.find("Basin 3: area in contr.file: 95 <-> zone-grid 100 (adjusted to the latter)"),
              std::string::npos)
        << console;

    // 1 m3/s for 60 minutes is 3600 m3; over 10 km2 (1e7 m2) that is 0.36 mm.
    routingclass& el = f.Element(1);
    const double mm = 1.0 * 60 * 60 / 10e6 * 1000;
    EXPECT_NEAR(el.DischargeToMm(1, 10, 60), mm, 1e-12);
    // The wider tolerance leaves room for a rounded conversion factor: with 16.6666667 in place of
    // 50/3, 0.36 * 10 * 16.6666667 / 60 is 1.000000002.
    EXPECT_NEAR(el.MmToDischarge(mm, 10, 60), 1.0, 1e-8);
}

TEST(RoutingNetwork, AreaWithoutCellsAndUnwritableTableEndTheRun) {
    // A description whose sub-basins have no area in the zone grid.
    RoutingFixture f({1, 2, 3}, {10, 0, 0});
    // Sub-basin 1 has area but is not part of this element; 2 and 3 together have none. Area
    // shares are quotients by the element's area, so a zero has to end the build.
    EXPECT_EQ(f.Build(kHead, "TG 3 (AE=1, AD=1)\nOL 2 " + kChannel), 17);
    EXPECT_NE(f.diag.Console().find("routing description of subbasin 3: the subbasin and its tributaries have no area"),
              std::string::npos)
        << f.diag.Console();
    // A table file that cannot be created.
    RoutingFixture g = FiveBasins();
    // A directory that already holds the table's name makes opening the file for writing fail,
    // without any change of user rights.
    std::filesystem::create_directory(g.diag.dir.path() / "wq_table.001");
    EXPECT_EQ(g.Build(kHead, "TG 5 (AE=150, AD=1)\nOL 1 " + kChannel), 18);
    EXPECT_NE(g.diag.Console().find("error opening file wq_table.001 (check user rights or disk space)"),
              std::string::npos)
        << g.diag.Console();
}

TEST(RoutingNetwork, ElementWithoutChannelsRoutesItsOwnRunoff) {
    RoutingFixture f({1, 2}, {10, 30});
    // Sub-basin 1 is in no description and sub-basin 2 has no tributary, so the element has only
    // its own runoff to pass on. Three sub-intervals check that splitting the step does not change
    // the amount.
    ASSERT_EQ(f.Build("1\n60\n1 1000 20 3\n", "TG 2 (AE=30, AD=1)"), 0) << f.diag.Console();
    f.Start();
    // The column is the sub-basin's index. The runoff is set after Start(), so it belongs to the
    // routed step and not to the preparation.
    f.qgRows[0][2] = 4.5;
    f.Step(1);
    // With no channel there is no delay: the 4.5 mm leave in the same step in which they arise.
    EXPECT_DOUBLE_EQ(f.Outflow(2), 4.5);
}

}  // namespace
}  // namespace fluvor
