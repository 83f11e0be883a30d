// Decoding of GIF images into rasters of palette indices. Meteorological services
// deliver some fields (radar rainfall, for instance) as GIF images whose palette
// index encodes the measured quantity; the colours themselves mean nothing here.
#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fluvor {

class DiagWriter;

// A fault found in a GIF file; what() describes it for the message of the reader's
// caller.
class GifFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ends the read of a GIF grid: writes "FATAL: error reading GIF <name> (<text>)"
// and throws 22.
[[noreturn]] void ReportGifReadError(DiagWriter& writer, const std::string& name, const std::string& text);

// Reads one GIF file into a raster of palette indices: rows 1..height and columns
// 1..width of the logical screen, row 1 at the top. Index 255 is stored as -9999
// (no data), every other index as its value 0..254. Every failure throws
// GifFormatError; no file content can make the reader touch memory outside its
// code table or the raster.
class GifRasterReader {
public:
    explicit GifRasterReader(const std::string& fileName);
    ~GifRasterReader();

    GifRasterReader(const GifRasterReader&) = delete;
    GifRasterReader& operator=(const GifRasterReader&) = delete;

    // Reads the size of the logical screen; the file is opened and closed again.
    void ReadScreenSize(int& width, int& height);

    // Decodes every image of the file into raster, which must have the rows and
    // columns of the screen size. Cells that no image covers are -9999. Each image
    // lands at its own position on the screen, interlaced images de-interlaced; a
    // later image overwrites an earlier one where they overlap.
    void Decode(double** raster);

    // Frees the code table and closes the file.
    void Release();

private:
    void Open();
    void ReadBytes(std::uint8_t* destination, std::size_t count, const char* what);
    int ReadByte(const char* what);
    void ReadHeader();
    void ReadColourTable(int packed);
    void SkipSubBlocks();
    void ReadExtension();
    void DecodeImage(double** raster);
    void TakeCode(int code, double** raster);

    void ResetCodeTable();
    void AddCode(int prefix, int byte);
    int OutputCode(int code, double** raster);
    int FirstByte(int code) const;
    void NextRow();

    static constexpr int kMaxCodes = 4096;  // 12-bit codes
    static constexpr int kMaxCodeWidth = 12;

    std::ifstream file;
    std::string fileName;
    std::uint8_t block[255] = {};

    std::uint8_t signature[6] = {};
    int screenWidth = 0;
    int screenHeight = 0;
    bool screenSizeKnown = false;
    int packedField = 0;
    int backgroundColour = 0;
    int aspectRatio = 0;
    int colourCount = 0;
    std::vector<std::uint8_t> colourTable;  // 3 bytes an entry

    // LZW state. The table is flat: an entry is its prefix code (-1 for a root)
    // and its final byte; a code's string is found by following the prefixes.
    std::vector<int> prefixes;
    std::vector<std::uint8_t> finalBytes;
    std::vector<std::uint8_t> stringStack;  // a string's bytes, last byte first
    int tableSize = 0;
    int minimumCodeSize = 0;
    int clearCode = 0;
    int endCode = 0;
    int codeWidth = 0;
    int codeMask = 0;
    int widthLimit = 0;
    std::uint64_t bitBuffer = 0;
    int bitCount = 0;
    int previousCode = -1;
    bool firstCode = true;
    bool endCodeSeen = false;

    // Output position within the current image (0-based) and its placement.
    int imageLeft = 0;
    int imageTop = 0;
    int imageWidth = 0;
    int imageHeight = 0;
    bool interlaced = false;
    int interlacePass = 0;
    int outputRow = 0;
    int outputColumn = 0;
    long long pixelsLeft = 0;
};

}  // namespace fluvor
