/*
 * Checks the search for a control-file key written in another case than the known one, and the
 * refusal built on it. The first test runs a table of texts against one list of known keys and
 * compares both spellings returned with those expected. The second lets the refusal throw its code
 * and then looks for the message it left on the console.
 */
#include "framework/key_spelling.h"

#include <gtest/gtest.h>

#include <sstream>

#include "framework/diag_writer.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

TEST(KeySpelling, AKeyIsTheWordBeforeAnEqualsSign) {
    struct Case {
        const char* text;
        const char* written;  // empty: no key in another case
        const char* known;
    };
    const Case cases[] = {
        {"fillcode = 0 readcode = 1 defaultValue = 1e-5", "", ""},
        {"fillcode = 0 DefaultValue = 1e-5", "DefaultValue", "defaultValue"},
        {"FillCode=0", "FillCode", "fillcode"},
        {"{ Albedo = 0.2; sr_k_st = 5; }", "sr_k_st", "SR_K_ST"},
        {"(file = a.txt,READCODE\t= 2)", "READCODE", "readcode"},
        // Words that are no key, or a key's name standing in a value, are left alone.
        {"outname = DefaultValue writecode = 0", "", ""},
        {"statfile = DEFAULTVALUE.sta", "", ""},
        {"defaultvalues = 1", "", ""},
        {"a <= 1; x == 2", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // A word spelled exactly as known is passed over and the search goes on: in "{ Albedo =
        // 0.2; sr_k_st = 5; }" Albedo fits its known spelling, so sr_k_st is the one reported.
        const auto key = FindKeyInOtherCase(c.text, {"fillcode", "readcode", "defaultValue", "writecode", "outname",
                                                     "statfile", "SR_K_ST", "Albedo"});
        EXPECT_EQ(key.has_value(), *c.written != '\0') << c.text;
        if (!key) continue;
        EXPECT_EQ(key->written, c.written) << c.text;
        EXPECT_EQ(key->known, c.known) << c.text;
    }
}

TEST(KeySpelling, RefusalNamesTheKnownSpellingAndEndsWith17) {
    test::ScratchDir dir("fluvor-key-spelling");
    std::ostringstream console;
    int code = 0;
    {
        DiagWriter writer(dir.file("diag.xml"), 4, &console);
        // This call stands outside the try because the key is spelled as known: a throw here is
        // unexpected and fails the test.
        RefuseKeyInOtherCase(&writer, "WriteAsciiGrids = 1", {"WriteAsciiGrids"}, "[output_interval]");
        try {
            RefuseKeyInOtherCase(&writer, "defaultOutputDirectory = out", {"DefaultOutputDirectory"},
                                 "[output_interval]");
        } catch (int thrown) {
            code = thrown;
        }
    }
    EXPECT_EQ(code, 17);
    EXPECT_NE(console.str().find("error in control file, [output_interval]: the key "
                                 "\"defaultOutputDirectory\" is written \"DefaultOutputDirectory\""),
              std::string::npos)
        << console.str();
}

}  // namespace
}  // namespace fluvor
