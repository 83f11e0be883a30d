/*
 * Checks a GIF decoder that fills a caller-allocated raster with palette indices, index 255
 * becoming -9999. The decoding tests go through DecodeFile, which asks the screen size, allocates
 * a Raster of that size, decodes and releases, and the order matters because the raster is sized
 * from the first call. Inputs come from fixture files with known indices, from streams assembled
 * byte by byte with CodeWriter, SubBlocks and Header, and from damaged copies of the fixtures.
 * Guard values in column 0 and a preset cell value show writes outside the image and cells left
 * unfilled. Faults are expected as GifFormatError with a given text.
 */
#include "gridio/gif_raster_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "framework/diag_writer.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

constexpr double kGuard = 4.5e9;    // element 0 of every row, which no reader may touch
constexpr double kUnset = 777.0;    // what the caller's allocation left in the cells

// A raster of the framework's grid shape: row pointers 1..height into one
// contiguous block, each row holding elements 0..width.
class Raster {
public:
    // Each row takes width + 1 doubles, so column c of row r sits at (r - 1) * (width + 1) + c.
    // With width 3, row 2 starts at element 4, which holds its guard, and its cells are elements 5
    // to 7. Row pointer 0 stays null because rows count from 1.
    Raster(int width, int height)
        : width(width), height(height), cells(static_cast<std::size_t>(height) * (width + 1), kUnset),
          rows(height + 1, nullptr) {
        for (int r = 1; r <= height; ++r) {
            rows[r] = cells.data() + static_cast<std::size_t>(r - 1) * (width + 1);
            rows[r][0] = kGuard;
        }
    }
    // Moving a vector keeps its buffer, so the row pointers stay valid in the new object.
    // Declaring the moves also removes the copy operations; a memberwise copy would have row
    // pointers into the source's cells.
    Raster(Raster&&) = default;
    Raster& operator=(Raster&&) = default;

    double** data() { return rows.data(); }
    double at(int row, int column) const { return rows[row][column]; }
    // A write one cell to the left of a row, or one cell past the end of the row before it, lands
    // on a guard. A write past the end of the last row has no guard behind it.
    bool GuardsIntact() const {
        for (int r = 1; r <= height; ++r)
            if (rows[r][0] != kGuard) return false;
        return true;
    }

    int width;
    int height;

private:
    // The block that the row pointers refer to. It must not be resized after construction, since a
    // reallocation would leave them dangling.
    std::vector<double> cells;
    std::vector<double*> rows;
};

// What the grid reader does with a GIF file: ask the screen size, allocate the
// raster, decode, release.
Raster DecodeFile(const std::string& path) {
    GifRasterReader reader(path);
    int width = 0;
    int height = 0;
    // Has to come before the raster is allocated and before Decode, which gets bare row pointers
    // and no dimensions from the caller.
    reader.ReadScreenSize(width, height);
    Raster raster(width, height);
    reader.Decode(raster.data());
    reader.Release();
    return raster;
}

// The returned raster owns its cells, so it stays usable after the scratch directory object is
// gone.
Raster DecodeBytes(const std::string& bytes) {
    ScratchDir dir("gif");
    const std::string path = dir.file("image.gif");
    WriteFile(path, bytes);
    return DecodeFile(path);
}

// Expected indices: "width height", then one image row a line.
struct Indices {
    int width = 0;
    int height = 0;
    // Holds palette indices as in the image, 255 included; StoredValue turns them into what the
    // raster should contain.
    std::vector<int> values;  // row by row, top row first
};

Indices LoadIndices(const std::string& name) {
    std::istringstream in(ReadFile(std::string(FLUVOR_TEST_DATA_DIR) + "/gif/" + name));
    Indices indices;
    in >> indices.width >> indices.height;
    // Reads until extraction fails, so a stray word in the file ends the list early and shows up
    // in the count check below.
    for (int v; in >> v;) indices.values.push_back(v);
    EXPECT_EQ(indices.values.size(), static_cast<std::size_t>(indices.width) * indices.height) << name;
    return indices;
}

std::string FixturePath(const std::string& name) { return std::string(FLUVOR_TEST_DATA_DIR) + "/gif/" + name; }

// Index 255 stands for no data and is stored as -9999; the others are stored unchanged, so 254
// gives 254.0.
double StoredValue(int index) { return index == 255 ? -9999.0 : index; }

void ExpectRasterHolds(const Raster& raster, const Indices& expected, const std::string& label) {
    // These size checks are fatal because the loop below indexes the expected values by the
    // raster's rows and columns. ASSERT macros return from the function, which is why it must
    // return void.
    ASSERT_EQ(raster.width, expected.width) << label;
    ASSERT_EQ(raster.height, expected.height) << label;
    int mismatches = 0;
    for (int r = 1; r <= raster.height; ++r)
        for (int c = 1; c <= raster.width; ++c) {
            // Converts the 1-based row and column to a 0-based position: in a 100-column image,
            // row 2, column 3 is element 1 * 100 + 2 = 102.
            const double want = StoredValue(expected.values[(r - 1) * expected.width + (c - 1)]);
            // The counter only advances for cells that differ. The first five are printed one by
            // one, and later ones only add to the total checked after the loop, so a wholly wrong
            // image does not flood the log.
            if (raster.at(r, c) != want && ++mismatches <= 5)
                ADD_FAILURE() << label << ": row " << r << ", column " << c << " holds " << raster.at(r, c)
                              << ", expected " << want;
        }
    EXPECT_EQ(mismatches, 0) << label;
    EXPECT_TRUE(raster.GuardsIntact()) << label;
}

// ---- Files made by outside encoders (see tests/data/gif/make_fixtures.py) ----

struct FixtureCase {
    const char* gif;
    // Two GIF files may name the same index file: the interlaced and the plain 256-colour image
    // must decode to identical rasters.
    const char* indices;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the file name for the
// parameter instead of a raw dump of the struct.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.gif; }

class GifFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(GifFixture, DecodesToTheIndicesItWasMadeFrom) {
    const auto& param = GetParam();
    const Indices expected = LoadIndices(param.indices);
    const Raster raster = DecodeFile(FixturePath(param.gif));
    ExpectRasterHolds(raster, expected, param.gif);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, GifFixture,
    ::testing::Values(
        // 16-entry global table, LZW minimum code size 4: clear code 16, end code 17.
        FixtureCase{"palette16.gif", "palette16.txt"},
        // Pillow: 256 colours, table filled and cleared, index 255 among the pixels.
        FixtureCase{"indices256.gif", "indices256.txt"},
        // Pillow, interlaced: rows arrive in four passes and must land in order.
        FixtureCase{"indices256_interlaced.gif", "indices256.txt"},
        // 4096 entries reached with no clear code: the codes stay 12 bits wide.
        FixtureCase{"full_table.gif", "full_table.txt"}),
    [](const auto& info) {
        // Test name suffixes may hold only letters, digits and underscores, so the extension is
        // cut: palette16.gif becomes palette16. Fixture names must therefore stay unique up to
        // their first dot.
        std::string name = info.param.gif;
        return name.substr(0, name.find('.'));
    });

TEST(GifRasterReader, ScreenSizeComesFromTheScreenDescriptor) {
    GifRasterReader reader(FixturePath("indices256.gif"));
    int width = 0;
    int height = 0;
    reader.ReadScreenSize(width, height);
    EXPECT_EQ(width, 100);
    EXPECT_EQ(height, 70);
}

// ---- Files built here, for the cases no ordinary encoder writes ----

std::string Little16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

// Codes packed least significant bit first, as GIF stores them.
class CodeWriter {
public:
    // Each code goes in above the bits still pending, and whole bytes leave from the low end.
    // Put(4, 3), Put(1, 3), Put(7, 3) builds 4 + 8 + 448 = 0x1CC, emits 0xCC on the third call and
    // leaves one bit set. At most 7 bits stay pending between calls. The code must fit in width,
    // or it would spill into the next one.
    CodeWriter& Put(int code, int width) {
        buffer |= static_cast<unsigned long long>(code) << bits;
        bits += width;
        while (bits >= 8) {
            bytes += static_cast<char>(buffer & 0xFF);
            buffer >>= 8;
            bits -= 8;
        }
        return *this;
    }
    // Pads an unfinished last byte with zero bits and leaves the writer unchanged, so more codes
    // may still be added afterwards.
    std::string Bytes() const { return bits ? bytes + static_cast<char>(buffer & 0xFF) : bytes; }

private:
    std::string bytes;
    unsigned long long buffer = 0;
    int bits = 0;
};

// A sub-block's length is one byte, so data are cut into chunks of at most 255 bytes, and a zero
// length ends the chain. 300 bytes become 255 and 45 with their length bytes, then the terminator;
// empty data give the terminator alone.
std::string SubBlocks(const std::string& data) {
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 255) {
        const std::string chunk = data.substr(i, 255);
        out += static_cast<char>(chunk.size());
        out += chunk;
    }
    return out + '\0';
}

// Signature, screen descriptor and a global table of 2^tableBits entries.
std::string Header(int width, int height, int tableBits = 8) {
    std::string out = "GIF89a" + Little16(width) + Little16(height);
    // The top bit announces a global colour table and the low three bits hold its size exponent
    // less one: tableBits 8 gives 0x87 and 256 entries of three bytes. The decoder stores indices,
    // so the grey levels written here do not affect the results.
    out += static_cast<char>(0x80 | (tableBits - 1));
    out += std::string(2, '\0');
    for (int i = 0; i < (1 << tableBits); ++i) out += std::string(3, static_cast<char>(i));
    return out;
}

// Left and top are 0-based offsets on the screen. The flag byte carries only the interlace bit, so
// no local colour table follows and the image data come next.
std::string ImageDescriptor(int left, int top, int width, int height, bool interlaced = false) {
    return "\x2c" + Little16(left) + Little16(top) + Little16(width) + Little16(height) +
           static_cast<char>(interlaced ? 0x40 : 0);
}

// An LZW stream of one literal code a pixel; a clear code comes before the table
// could widen the codes, so every code has minimumSize + 1 bits.
std::string LiteralData(const std::vector<int>& pixels, int minimumSize = 8, bool withEndCode = true) {
    const int width = minimumSize + 1;
    const int clear = 1 << minimumSize;
    CodeWriter codes;
    int sinceClear = 0;
    codes.Put(clear, width);
    for (int p : pixels) {
        // With minimum size 8 a clear code follows every 254 literals. The first literal after a
        // clear adds no table entry and each later one adds one, so the table grows from 258 to
        // 258 + 253 = 511 codes and stays short of the 512 at which codes would need 10 bits.
        if (sinceClear == clear - 2) {
            codes.Put(clear, width);
            sinceClear = 0;
        }
        codes.Put(p, width);
        ++sinceClear;
    }
    if (withEndCode) codes.Put(clear + 1, width);
    // The minimum code size is a plain byte in front of the sub-blocks, not part of the packed
    // codes.
    return std::string(1, static_cast<char>(minimumSize)) + SubBlocks(codes.Bytes());
}

std::string Image(int left, int top, int width, int height, const std::vector<int>& pixels, bool interlaced = false) {
    return ImageDescriptor(left, top, width, height, interlaced) + LiteralData(pixels);
}

// Values wrap at 255, running from 0 to 254, so a sequence never contains the no-data index.
std::vector<int> Sequence(int count, int first = 0) {
    std::vector<int> values(count);
    for (int i = 0; i < count; ++i) values[i] = (first + i) % 255;
    return values;
}

TEST(GifRasterReader, InterlacedRowsLandWhereTheyBelongForEveryHeight) {
    // Heights 1 to 17 meet every way the four passes can end early.
    const int width = 3;
    for (int height = 1; height <= 17; ++height) {
        // Starting at 1, the largest image has values 1 to 51, all different, so a row put in the
        // wrong place cannot pass unnoticed.
        const std::vector<int> rowMajor = Sequence(width * height, 1);
        std::vector<int> streamOrder;
        // Start row and step of the four interlace passes. For height 5 the stream carries rows 0,
        // 4, 2, 1, 3; passes whose start lies at or beyond the height add nothing.
        for (const auto& [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
            for (int r = start; r < height; r += step)
                streamOrder.insert(streamOrder.end(), rowMajor.begin() + r * width, rowMajor.begin() + (r + 1) * width);
        const Raster raster = DecodeBytes(Header(width, height) + Image(0, 0, width, height, streamOrder, true) + ";");
        ExpectRasterHolds(raster, {width, height, rowMajor}, "height " + std::to_string(height));
    }
}

TEST(GifRasterReader, ImagesLandAtTheirPositionAndLaterOnesOverwrite) {
    // Screen 5 x 4. The first image covers rows 1-2 fully; the second, 2 x 2 at
    // column 3, row 2 (0-based offsets 2 and 1), overwrites part of it. Row 3 and
    // 4 outside the second image are no image's and stay no data.
    const std::string file =
        Header(5, 4) + Image(0, 0, 5, 2, Sequence(10, 0)) + Image(2, 1, 2, 2, {50, 51, 52, 255}) + ";";
    const Raster raster = DecodeBytes(file);
    const double N = -9999.0;
    // Row 3, column 4 is no data for another reason than its neighbours: the second image covers
    // it, but with pixel 255.
    const std::vector<std::vector<double>> expected = {
        {0, 1, 2, 3, 4}, {5, 6, 50, 51, 9}, {N, N, 52, N, N}, {N, N, N, N, N}};
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 5; ++c) EXPECT_EQ(raster.at(r, c), expected[r - 1][c - 1]) << r << "," << c;
    EXPECT_TRUE(raster.GuardsIntact());
}

TEST(GifRasterReader, DecodesAroundExtensionsAndAfterTheEndCode) {
    const std::vector<int> pixels = {0, 254, 255, 7, 128, 3};
    const std::string image = Image(0, 0, 3, 2, pixels);
    const std::string comment = "\x21\xfe" + SubBlocks("made by hand");
    const std::string application = "\x21\xff" + SubBlocks("NETSCAPE2.0");
    const std::string plainText = "\x21\x01" + SubBlocks(std::string(13, 'x'));
    // The length is given explicitly because the block contains zero bytes, at the first of which
    // a plain string literal would end.
    const std::string graphicControl = std::string("\x21\xf9\x04\x00\x00\x00\x00\x00", 8);
    // Bytes after the end code, in its sub-block and in another one, carry nothing.
    CodeWriter codes;
    codes.Put(256, 9);
    for (int p : pixels) codes.Put(p, 9);
    codes.Put(257, 9).Put(300, 9).Put(511, 9);
    // Ten codes of 9 bits fill 12 bytes. Keeping the length byte and those 12 bytes drops the
    // terminator, so the second chain continues the same image's data. This works only while the
    // codes fit in one sub-block.
    const std::string trailingJunk =
        ImageDescriptor(0, 0, 3, 2) + '\x08' + SubBlocks(codes.Bytes()).substr(0, codes.Bytes().size() + 1) +
        SubBlocks("\xff\xff\xff");
    // An image whose data stop at the block terminator without an end code.
    const std::string noEndCode = ImageDescriptor(0, 0, 3, 2) + LiteralData(pixels, 8, false);

    // The file without a global table has a zero flag byte, so its image descriptor follows
    // directly after the 13 bytes of signature and screen descriptor.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"extensions", Header(3, 2) + comment + application + graphicControl + plainText + image + comment + ";"},
        {"junk_after_end_code", Header(3, 2) + trailingJunk + ";"},
        {"no_end_code", Header(3, 2) + noEndCode + ";"},
        {"no_global_table", "GIF87a" + Little16(3) + Little16(2) + std::string(3, '\0') + image + ";"},
    };
    for (const auto& [label, bytes] : files) {
        SCOPED_TRACE(label);
        // Declared outside the assertion because ASSERT_NO_THROW runs its statement in a scope of
        // its own; the decoded raster is then moved in.
        Raster raster(0, 0);
        ASSERT_NO_THROW(raster = DecodeBytes(bytes));
        ExpectRasterHolds(raster, {3, 2, pixels}, label);
    }
}

// ---- Faulty files ----

struct FaultCase {
    const char* name;
    // The complete file, written to disk as it stands.
    std::string bytes;
    std::string message;  // the whole text, or a part of it when partial
    bool partial;
};

std::vector<FaultCase> FaultCases() {
    const std::string good = Image(0, 0, 2, 2, {1, 2, 3, 4});
    // Packs the given codes at a fixed width of minimumSize + 1 bits, so invalid ones can be
    // written. At minimum size 2, 4 is the clear code and 5 the end code. After 4 and 1 the table
    // still has codes 0 to 5; code 6 would be the next entry and legal there, while 7 is not.
    auto raw = [](int minimumSize, std::initializer_list<int> codeList) {
        CodeWriter codes;
        for (int c : codeList) codes.Put(c, minimumSize + 1);
        return std::string(1, static_cast<char>(minimumSize)) + SubBlocks(codes.Bytes());
    };
    // Texts not marked partial are compared character for character, unusual capitals included, so
    // a change of wording in the reader has to be repeated here.
    return {
        {"image_wider_than_screen", Header(2, 2) + Image(0, 0, 3, 2, Sequence(6)) + ";",
         "image of 3 x 2 pixels at column 0, row 0 is larger than the screen of 2 x 2", false},
        {"image_placed_beyond_screen", Header(4, 4) + Image(0, 3, 2, 2, Sequence(4)) + ";",
         "larger than the screen", true},
        {"code_beyond_table", Header(2, 2) + ImageDescriptor(0, 0, 2, 2) + raw(2, {4, 1, 7, 5}) + ";",
         "LZW code 7 is beyond the table of 6 codes", false},
        {"first_code_not_in_table", Header(2, 2) + ImageDescriptor(0, 0, 2, 2) + raw(2, {4, 6, 5}) + ";",
         "LZW code 6 after a clear code is not in the table", false},
        {"more_pixels_than_image", Header(2, 2) + Image(0, 0, 2, 2, Sequence(5)) + ";",
         "image data exceed the image of 2 x 2 pixels", false},
        {"fewer_pixels_than_image", Header(2, 2) + Image(0, 0, 2, 2, Sequence(3)) + ";",
         "image data end after 3 of 4 pixels", false},
        {"unknown_extension_label", Header(2, 2) + "\x21\x99" + SubBlocks("x") + good + ";",
         "invalid extension type ID \"0x99\" found", false},
        {"unknown_block_introducer", Header(2, 2) + "\x0a" + good + ";", "invalid extension type ID \"0xA\" found",
         false},
        {"graphic_control_without_terminator",
         Header(2, 2) + std::string("\x21\xf9\x04\x00\x00\x00\x00\x07", 8) + good + ";",
         "Graphics COntrol extension found, but block end not found as 0x00 after 4 bytes", false},
        {"no_trailer", Header(2, 2) + good, "unexpected end of file", true},
        {"cut_in_image_data", Header(2, 2) + good.substr(0, good.size() - 3), "unexpected end of file", true},
        {"cut_in_colour_table", Header(2, 2).substr(0, 40), "unexpected end of file in a colour table", false},
        {"no_image", Header(2, 2) + ";", "the file holds no image", false},
        {"wrong_signature", "GIF88a" + Header(2, 2).substr(6) + good + ";", "does not begin with GIF87a or GIF89a",
         true},
        {"empty_screen", Header(0, 3) + ";", "empty logical screen of 0 x 3 pixels", false},
        {"code_size_too_large", Header(2, 2) + ImageDescriptor(0, 0, 2, 2) + "\x09" + SubBlocks("\xff") + ";",
         "LZW minimum code size 9 outside 2..8", false},
        {"code_size_too_small", Header(2, 2) + ImageDescriptor(0, 0, 2, 2) + "\x01" + SubBlocks("\xff") + ";",
         "LZW minimum code size 1 outside 2..8", false},
    };
}

// Prints the short name, since the parameter itself contains binary file contents.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class GifFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(GifFault, IsReportedWithItsText) {
    const FaultCase& fault = GetParam();
    try {
        DecodeBytes(fault.bytes);
        // Reached only when decoding succeeds. Exceptions of other types are not caught here, and
        // GoogleTest reports them as failures.
        FAIL() << "decoded without complaint";
    } catch (const GifFormatError& e) {
        if (fault.partial)
            EXPECT_NE(std::string(e.what()).find(fault.message), std::string::npos) << e.what();
        else
            EXPECT_EQ(std::string(e.what()), fault.message);
    }
}

// The name is used unchanged as the test's suffix, so each fault needs a distinct name of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Faults, GifFault, ::testing::ValuesIn(FaultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GifRasterReader, FileThatCannotBeReadIsReported) {
    ScratchDir dir("gif");
    std::filesystem::create_directory(dir.file("folder.gif"));
    // A directory or a device is not opened; the process's memory, unmapped
    // at offset 0, opens but fails to read, which is no end of the file.
    const std::pair<std::string, const char*> cases[] = {{dir.file("absent.gif"), "cannot open the file"},
                                                          {dir.file("folder.gif"), "cannot open the file"},
                                                          {"/dev/zero", "cannot open the file"},
                                                          {"/proc/self/mem", "error reading the file in "}};
    for (const auto& [path, message] : cases) {
        // Construction stands outside the try block: an unreadable path is expected to be reported
        // by ReadScreenSize, not by the constructor.
        GifRasterReader reader(path);
        int width = 0;
        int height = 0;
        try {
            reader.ReadScreenSize(width, height);
            ADD_FAILURE() << path << " read without complaint";
        } catch (const GifFormatError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << path << ": " << e.what();
        }
    }
}

TEST(GifRasterReader, ScreenThatChangedSinceItsSizeWasAskedIsNotDecoded) {
    ScratchDir dir("gif");
    const std::string path = dir.file("image.gif");
    WriteFile(path, Header(2, 2) + Image(0, 0, 2, 2, Sequence(4)) + ";");
    GifRasterReader reader(path);
    int width = 0;
    int height = 0;
    reader.ReadScreenSize(width, height);
    Raster raster(width, height);
    // The raster has room for 2 x 2 cells while the file now describes 9 x 9. Decoding it would
    // run past both the row pointers and the cells, so Decode has to notice the change before it
    // writes.
    WriteFile(path, Header(9, 9) + Image(0, 0, 9, 9, Sequence(81)) + ";");
    EXPECT_THROW(reader.Decode(raster.data()), GifFormatError);
    EXPECT_TRUE(raster.GuardsIntact());
}

// The grid reader's way of ending a failed GIF read: a FATAL entry and code 22.
struct Reported {
    // Stays 0 when no code was thrown, which the test tells apart from the expected 22.
    int code = 0;
    std::string console;
    std::string file;
};

Reported ReadAsGrid(const std::string& bytes) {
    ScratchDir dir("gif");
    const std::string gifPath = dir.file("radar.gif");
    WriteFile(gifPath, bytes);
    std::ostringstream console;
    Reported reported;
    {
        // The inner block ends the writer's life before its file is read back, so anything written
        // on destruction is included. The console stream is declared outside because the writer
        // holds its address.
        DiagWriter writer(dir.file("diag.xml"), 4, &console);
        try {
            DecodeFile(gifPath);
        } catch (const GifFormatError& e) {
            // ReportGifReadError ends by throwing an int, which needs its own handler inside the
            // one for the format error.
            try {
                ReportGifReadError(writer, gifPath, e.what());
            } catch (int code) {
                reported.code = code;
            }
        }
    }
    reported.console = console.str();
    reported.file = ReadFile(dir.file("diag.xml"));
    // The scratch path differs from run to run; the messages are compared without it.
    for (std::string* text : {&reported.console, &reported.file})
        for (auto at = text->find(gifPath); at != std::string::npos; at = text->find(gifPath))
            text->replace(at, gifPath.size(), "radar.gif");
    return reported;
}

TEST(GifRasterReader, CorruptStreamAndOversizedImageEndWithFatalAndCode22) {
    // Codes 4, 1, 7 at 3 bits each: a clear, one literal, then a code beyond the 6 then in the
    // table. No end code is needed because decoding stops at the 7.
    const std::string corrupt = Header(2, 2) + ImageDescriptor(0, 0, 2, 2) + "\x02" +
                                SubBlocks(CodeWriter().Put(4, 3).Put(1, 3).Put(7, 3).Bytes()) + ";";
    const std::string oversized = Header(2, 2) + Image(0, 0, 2, 3, Sequence(6)) + ";";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {corrupt, "error reading GIF radar.gif (LZW code 7 is beyond the table of 6 codes)"},
        {oversized,
         "error reading GIF radar.gif (image of 2 x 3 pixels at column 0, row 0 is larger than the screen of 2 x 2)"},
    };
    for (const auto& [bytes, message] : cases) {
        const Reported reported = ReadAsGrid(bytes);
        EXPECT_EQ(reported.code, 22);
        EXPECT_EQ(reported.console, message + "\n");
        // The diagnostics file wraps the same message in a line element of level 0, whereas the
        // console shows the bare text.
        EXPECT_NE(reported.file.find("\t<line level=\"0\" description= \"" + message + "\"/>\n"), std::string::npos)
            << reported.file;
    }
}

// ---- Damaged copies of the fixtures: each decodes or is reported, never more ----

enum class Outcome { decoded, reported };

// Either outcome is acceptable for damaged input. What fails the test is a changed guard, an
// impossible cell value or an exception of another type.
Outcome DecodeDamaged(const std::string& path, const std::string& bytes) {
    WriteFile(path, bytes);
    try {
        const Raster raster = DecodeFile(path);
        EXPECT_TRUE(raster.GuardsIntact());
        for (int r = 1; r <= raster.height; ++r)
            for (int c = 1; c <= raster.width; ++c) {
                const double v = raster.at(r, c);
                // Allowed are no data and whole numbers from 0 to 254. The preset 777 lies
                // outside, so a cell the decoder never filled is caught too, and the negated form
                // also rejects NaN.
                if (v != -9999.0 && !(v >= 0 && v <= 254 && v == std::floor(v))) {
                    ADD_FAILURE() << "cell " << r << "," << c << " holds " << v;
                    // Stops at the first bad cell to keep the log short; the failure is already
                    // recorded.
                    return Outcome::decoded;
                }
            }
        return Outcome::decoded;
    } catch (const GifFormatError&) {
        return Outcome::reported;
    }
}

TEST(GifRasterReader, TruncatedAndBitFlippedFilesDecodeOrAreReported) {
    ScratchDir dir("gif");
    const std::string path = dir.file("damaged.gif");
    for (const char* name : {"palette16.gif", "indices256_interlaced.gif", "full_table.gif"}) {
        SCOPED_TRACE(name);
        const std::string original = ReadFile(FixturePath(name));
        // Every byte of the small file; a spread of places in the larger ones.
        const std::size_t stride = original.size() < 1000 ? 1 : 37;
        int reported = 0;
        int runs = 0;
        // Lengths start at 0, the empty file, and stay below the full size, so the intact fixture
        // is not among the runs.
        for (std::size_t length = 0; length < original.size(); length += stride, ++runs)
            reported += DecodeDamaged(path, original.substr(0, length)) == Outcome::reported;
        // A file cut anywhere lacks at least its trailer.
        EXPECT_EQ(reported, runs);

        for (std::size_t at = 0; at < original.size(); at += stride) {
            for (int bit = 0; bit < 8; ++bit) {
                std::string damaged = original;
                damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
                // The outcome is ignored because a flipped bit may well leave a decodable file,
                // for instance one in the colour table.
                DecodeDamaged(path, damaged);
            }
        }

        // Several bytes overwritten at once behind the screen descriptor (a
        // damaged screen size would only ask for a huge raster).
        std::mt19937 random(12345);
        // Offset 13 is the first byte after the 6-byte signature and the 7-byte screen descriptor.
        std::uniform_int_distribution<std::size_t> place(13, original.size() - 1);
        std::uniform_int_distribution<int> byte(0, 255);
        for (int run = 0; run < 300; ++run) {
            std::string damaged = original;
            // Overwrites one to four bytes depending on the run. A place can be drawn twice or
            // receive the value it already had, so fewer bytes may really change.
            for (int k = 0; k <= run % 4; ++k) damaged[place(random)] = static_cast<char>(byte(random));
            DecodeDamaged(path, damaged);
        }
    }
}

}  // namespace
}  // namespace fluvor
