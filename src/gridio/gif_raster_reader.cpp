/*
 * Decodes GIF files by walking their blocks: header, extensions, images, trailer. Decode reads the
 * header, fills the raster with no data and hands each image to DecodeImage, which gathers bits
 * from the sub-blocks into LZW codes. TakeCode turns each code into pixels through OutputCode and
 * grows the code table through AddCode. The stream, the block buffer and the table are shared
 * members, so the methods depend on being called in file order. Faults travel as GifFormatError
 * until a caller reports them.
 */
#include "gridio/gif_raster_reader.h"

#include <cstdio>
#include <cstring>

#include "framework/diag_writer.h"
#include "framework/regular_file.h"

namespace fluvor {

namespace {

constexpr int kTrailer = 0x3B;
constexpr int kExtensionIntroducer = 0x21;
constexpr int kImageSeparator = 0x2C;

constexpr int kPlainTextLabel = 0x01;
constexpr int kGraphicControlLabel = 0xF9;
constexpr int kCommentLabel = 0xFE;
constexpr int kApplicationLabel = 0xFF;

constexpr double kNoData = -9999.0;

// Rows of an interlaced image arrive in four passes: every eighth row from row 0,
// every eighth from row 4, every fourth from row 2, every second from row 1.
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

// The low byte comes first: 0x40, 0x01 gives 64 + 256 = 320.
int Little16(const std::uint8_t* bytes) { return bytes[0] | (bytes[1] << 8); }

GifFormatError InvalidId(int byte) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(byte));
    return GifFormatError(std::string("invalid extension type ID \"0x") + hex + "\" found");
}

}  // namespace

void ReportGifReadError(DiagWriter& writer, const std::string& name, const std::string& text) {
    writer << "FATAL: error reading GIF " << name << " (" << text << ")"
           << "[end-entry]";
    // This is a plain int, so handlers for GifFormatError or std::exception do not catch it.
    throw 22;
}

GifRasterReader::GifRasterReader(const std::string& fileName) : fileName(fileName) {}

GifRasterReader::~GifRasterReader() = default;

void GifRasterReader::Open() {
    // Starting from a closed stream lets ReadScreenSize and Decode each read the file from its
    // first byte.
    if (file.is_open()) file.close();
    file.clear();
    if (IsRegularFile(fileName)) file.open(fileName, std::ios::in | std::ios::binary);
    if (!file.is_open()) throw GifFormatError("cannot open the file");
}

void GifRasterReader::ReadBytes(std::uint8_t* destination, std::size_t count, const char* what) {
    file.read(reinterpret_cast<char*>(destination), static_cast<std::streamsize>(count));
    // A short read is an error even when some bytes arrived, so callers can rely on a completely
    // filled destination.
    if (static_cast<std::size_t>(file.gcount()) != count)
        throw GifFormatError(std::string(file.bad() ? "error reading the file in " : "unexpected end of file in ") +
                             what);
}

int GifRasterReader::ReadByte(const char* what) {
    std::uint8_t byte = 0;
    ReadBytes(&byte, 1, what);
    return byte;
}

void GifRasterReader::ReadHeader() {
    ReadBytes(signature, sizeof signature, "the signature");
    if (std::memcmp(signature, "GIF87a", 6) != 0 && std::memcmp(signature, "GIF89a", 6) != 0)
        throw GifFormatError("the file does not begin with GIF87a or GIF89a");
    std::uint8_t descriptor[7];
    ReadBytes(descriptor, sizeof descriptor, "the logical screen descriptor");
    const int width = Little16(descriptor);
    const int height = Little16(descriptor + 2);
    if (width == 0 || height == 0)
        throw GifFormatError("empty logical screen of " + std::to_string(width) + " x " + std::to_string(height) +
                             " pixels");
    // The caller sized the raster by the first answer; a file that changed since
    // then must not be decoded into it.
    if (screenSizeKnown && (width != screenWidth || height != screenHeight))
        throw GifFormatError("the logical screen changed size while the file was read");
    screenWidth = width;
    screenHeight = height;
    screenSizeKnown = true;
    packedField = descriptor[4];
    backgroundColour = descriptor[5];
    aspectRatio = descriptor[6];
    // Cleared first because ReadColourTable returns without touching them when the file has no
    // global table.
    colourCount = 0;
    colourTable.clear();
    ReadColourTable(packedField);
}

// A colour table follows when bit 7 of a packed byte is set; bits 0 to 2 give its
// size. The colours are kept but do not enter the values.
void GifRasterReader::ReadColourTable(int packed) {
    if (!(packed & 0x80)) return;
    // Size bits 0 give 2 colours, size bits 7 give 256 colours and so 768 bytes.
    colourCount = 2 << (packed & 0x07);
    colourTable.resize(static_cast<std::size_t>(colourCount) * 3);
    ReadBytes(colourTable.data(), colourTable.size(), "a colour table");
}

void GifRasterReader::ReadScreenSize(int& width, int& height) {
    Open();
    ReadHeader();
    file.close();
    width = screenWidth;
    height = screenHeight;
}

void GifRasterReader::SkipSubBlocks() {
    // A sub-block is a size byte and that many bytes; size 0 ends the chain. A size byte is at
    // most 255, which is just what block holds. The content is read only to move the stream
    // forward.
    for (int size = ReadByte("an extension"); size != 0; size = ReadByte("an extension"))
        ReadBytes(block, static_cast<std::size_t>(size), "an extension");
}

void GifRasterReader::ReadExtension() {
    const int label = ReadByte("an extension");
    switch (label) {
        case kPlainTextLabel:
        case kCommentLabel:
        case kApplicationLabel:
            SkipSubBlocks();
            return;
        case kGraphicControlLabel: {
            // Taken as exactly one sub-block, whose size comes from the file, followed by the zero
            // terminator. A second sub-block is refused.
            const int size = ReadByte("the graphic control extension");
            ReadBytes(block, static_cast<std::size_t>(size), "the graphic control extension");
            if (ReadByte("the graphic control extension") != 0)
                throw GifFormatError("Graphics COntrol extension found, but block end not found as 0x00 after " +
                                     std::to_string(size) + " bytes");
            return;
        }
        default:
            throw InvalidId(label);
    }
}

void GifRasterReader::Decode(double** raster) {
    Open();
    ReadHeader();
    // Filled before any image is decoded, so that cells outside every image keep the no-data
    // value. The raster is indexed from 1.
    for (int row = 1; row <= screenHeight; ++row)
        for (int column = 1; column <= screenWidth; ++column) raster[row][column] = kNoData;

    // Sized once for the largest possible table and used by all images of the file; DecodeImage
    // resets the entries it needs.
    prefixes.assign(kMaxCodes, -1);
    finalBytes.assign(kMaxCodes, 0);
    stringStack.assign(kMaxCodes, 0);

    bool imageFound = false;
    // Only the trailer ends the loop normally. A file that stops earlier makes ReadByte throw.
    for (;;) {
        const int introducer = ReadByte("the block sequence (no trailer)");
        if (introducer == kTrailer) break;
        if (introducer == kExtensionIntroducer) {
            ReadExtension();
        } else if (introducer == kImageSeparator) {
            DecodeImage(raster);
            imageFound = true;
        } else {
            throw InvalidId(introducer);
        }
    }
    file.close();
    if (!imageFound) throw GifFormatError("the file holds no image");
}

void GifRasterReader::DecodeImage(double** raster) {
    std::uint8_t descriptor[9];
    ReadBytes(descriptor, sizeof descriptor, "an image descriptor");
    imageLeft = Little16(descriptor);
    imageTop = Little16(descriptor + 2);
    imageWidth = Little16(descriptor + 4);
    imageHeight = Little16(descriptor + 6);
    const int packed = descriptor[8];
    // OutputCode writes without a bounds check of its own and relies on this test to stay inside
    // the raster.
    if (imageLeft + imageWidth > screenWidth || imageTop + imageHeight > screenHeight)
        throw GifFormatError("image of " + std::to_string(imageWidth) + " x " + std::to_string(imageHeight) +
                             " pixels at column " + std::to_string(imageLeft) + ", row " + std::to_string(imageTop) +
                             " is larger than the screen of " + std::to_string(screenWidth) + " x " +
                             std::to_string(screenHeight));
    // Read even though the colours are not used, because the LZW code size follows directly after
    // the table.
    ReadColourTable(packed);
    interlaced = (packed & 0x40) != 0;
    interlacePass = 0;
    outputRow = 0;
    outputColumn = 0;
    // Widened before multiplying, since 65535 x 65535 does not fit in a 32-bit int.
    pixelsLeft = static_cast<long long>(imageWidth) * imageHeight;

    minimumCodeSize = ReadByte("the LZW minimum code size");
    // The upper limit keeps every root within one byte and the first code width at 9 bits at most.
    if (minimumCodeSize < 2 || minimumCodeSize > 8)
        throw GifFormatError("LZW minimum code size " + std::to_string(minimumCodeSize) + " outside 2..8");
    clearCode = 1 << minimumCodeSize;
    endCode = clearCode + 1;
    ResetCodeTable();
    bitBuffer = 0;
    bitCount = 0;
    previousCode = -1;
    firstCode = true;
    endCodeSeen = false;

    for (int size = ReadByte("the image data"); size != 0; size = ReadByte("the image data")) {
        ReadBytes(block, static_cast<std::size_t>(size), "the image data");
        // Whatever follows the end code up to the block terminator carries no pixels.
        for (int i = 0; i < size && !endCodeSeen; ++i) {
            // Codes are packed from the lowest bit up, so each new byte goes above the bits still
            // waiting. Fewer than codeWidth bits, at most 11, can be left over, so the buffer
            // never holds more than 19. It lives outside the sub-block loop because a code may
            // straddle two sub-blocks.
            bitBuffer |= static_cast<std::uint64_t>(block[i]) << bitCount;
            bitCount += 8;
            while (bitCount >= codeWidth && !endCodeSeen) {
                const int code = static_cast<int>(bitBuffer & static_cast<std::uint64_t>(codeMask));
                // The code is removed before TakeCode runs, because TakeCode may change codeWidth
                // or, at the end code, empty the buffer.
                bitBuffer >>= codeWidth;
                bitCount -= codeWidth;
                TakeCode(code, raster);
            }
        }
    }
    // An image whose pixels are complete is accepted even if no end code came.
    if (pixelsLeft > 0) {
        const long long total = static_cast<long long>(imageWidth) * imageHeight;
        throw GifFormatError("image data end after " + std::to_string(total - pixelsLeft) + " of " +
                             std::to_string(total) + " pixels");
    }
}

// The table entry for a string is made one code late: it is the previous string plus the first
// byte of the current one, so the first code after a clear adds nothing.
void GifRasterReader::TakeCode(int code, double** raster) {
    if (code == clearCode) {
        ResetCodeTable();
        firstCode = true;
        return;
    }
    if (code == endCode) {
        endCodeSeen = true;
        bitBuffer = 0;
        bitCount = 0;
        return;
    }
    if (firstCode) {
        // Just after a reset the table ends at endCode, and the clear and end codes were handled
        // above, so only roots pass.
        if (code >= tableSize)
            throw GifFormatError("LZW code " + std::to_string(code) + " after a clear code is not in the table");
        OutputCode(code, raster);
        firstCode = false;
    } else if (code < tableSize) {
        // OutputCode runs first because the byte it returns completes the new entry.
        AddCode(previousCode, OutputCode(code, raster));
    } else if (code == tableSize) {
        // The string the encoder has only just made: the previous string and its
        // own first byte.
        AddCode(previousCode, FirstByte(previousCode));
        // The entry must exist before it is written out. A full table cannot lead here: its size
        // is 4096, while a 12-bit code is at most 4095.
        OutputCode(code, raster);
    } else {
        throw GifFormatError("LZW code " + std::to_string(code) + " is beyond the table of " +
                             std::to_string(tableSize) + " codes");
    }
    previousCode = code;
}

void GifRasterReader::ResetCodeTable() {
    // The clear and end codes get entries too, which keeps the indices aligned, but TakeCode never
    // passes them on for output.
    for (int code = 0; code <= endCode; ++code) {
        prefixes[code] = -1;
        finalBytes[code] = static_cast<std::uint8_t>(code);
    }
    // For a minimum code size of 2 the clear code is 4 and the end code 5, so the first free entry
    // is 6, the width 3 bits and the mask 7.
    tableSize = endCode + 1;
    codeWidth = minimumCodeSize + 1;
    codeMask = (1 << codeWidth) - 1;
    widthLimit = codeMask;
}

void GifRasterReader::AddCode(int prefix, int byte) {
    // A full table stays as it is until the next clear code; the codes keep 12 bits.
    if (tableSize >= kMaxCodes) return;
    prefixes[tableSize] = prefix;
    finalBytes[tableSize] = static_cast<std::uint8_t>(byte);
    ++tableSize;
    // With 3-bit codes the limit is 7: once entry 7 is filled, tableSize is 8 and the next code is
    // read with 4 bits and mask 15. At 12 bits the width stays.
    if (tableSize == widthLimit + 1 && codeWidth < kMaxCodeWidth) {
        ++codeWidth;
        codeMask = codeMask * 2 + 1;
        widthLimit = codeMask;
    }
}

int GifRasterReader::FirstByte(int code) const {
    // Every prefix is smaller than its own code, so the walk ends at a root.
    while (prefixes[code] >= 0) code = prefixes[code];
    return finalBytes[code];
}

// Writes the string of code at the output position and returns its first byte.
int GifRasterReader::OutputCode(int code, double** raster) {
    int length = 0;
    // Following the prefixes yields the string backwards. Prefixes get smaller at each step, so
    // the length cannot exceed the size of stringStack.
    for (int c = code; c >= 0; c = prefixes[c]) stringStack[length++] = finalBytes[c];
    if (length > pixelsLeft)
        throw GifFormatError("image data exceed the image of " + std::to_string(imageWidth) + " x " +
                             std::to_string(imageHeight) + " pixels");
    // The length was checked against the remaining pixels before anything is written, so the
    // output position cannot run past the image's last pixel. An image of zero width or height
    // refuses its first string in the same way.
    pixelsLeft -= length;
    for (int i = length - 1; i >= 0; --i) {
        const int byte = stringStack[i];
        // Adding 1 turns the 0-based position into the raster's index: image column 0 at left
        // offset 10 lands in column 11.
        raster[imageTop + outputRow + 1][imageLeft + outputColumn + 1] = byte == 255 ? kNoData : byte;
        if (++outputColumn == imageWidth) {
            outputColumn = 0;
            NextRow();
        }
    }
    // The byte stacked last is the first of the string.
    return stringStack[length - 1];
}

void GifRasterReader::NextRow() {
    if (!interlaced) {
        ++outputRow;
        return;
    }
    outputRow += kPassStep[interlacePass];
    // A loop, because low images skip whole passes. With 5 rows the order is 0, 4, 2, 1, 3; with 1
    // row, passes 1 to 3 have no row at all and the loop stops at the last pass.
    while (outputRow >= imageHeight && interlacePass < 3) {
        ++interlacePass;
        outputRow = kPassStart[interlacePass];
    }
}

void GifRasterReader::Release() {
    if (file.is_open()) file.close();
    // Decode assigns these tables afresh, so the reader can decode again after a release.
    prefixes = {};
    finalBytes = {};
    stringStack = {};
    colourTable = {};
}

}  // namespace fluvor
