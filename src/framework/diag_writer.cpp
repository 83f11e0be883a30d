/*
 * Turns inserted texts, numbers and manipulators into diagnostics entries for the console and an
 * XML file. Each insertion first calls AddText, which opens an entry if needed and settles its
 * level, then Show for the console, and last writes to the file unless the entry is filtered. All
 * insertions share the state of the open entry (betweenEntries, level, filtered, silenced); a C
 * string with the end marker, or the next level prefix, ends it. The constructor writes the XML
 * head and the destructor the closing tag, so the document is complete only after destruction.
 */
#include "framework/diag_writer.h"

#include <array>
#include <ctime>
#include <iostream>

#include "parallel/process.h"

namespace fluvor {

namespace {

// Must stand last in its text: it is searched for anywhere, but its 11 characters are taken off
// the end.
constexpr std::string_view kEndMarker = "[end-entry]";
constexpr const char* kDefaultName = "Fluvor_Diag.xml";
constexpr const char* kPiNamespace = "http://www.wldelft.nl/fews/PI";
constexpr const char* kPiSchema = "http://fews.wldelft.nl/schemas/version1.0/pi-schemas/pi_diag.xsd";
constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

struct Prefix {
    std::string_view text;
    int level;
};
// Tried in this order; at most one is taken.
constexpr std::array<Prefix, 6> kPrefixes{{{"SKIP: ", 5},
                                           {"DEBUG: ", 4},
                                           {"INFO: ", 3},
                                           {"WARNING: ", 2},
                                           {"ERROR: ", 1},
                                           {"FATAL: ", 0}}};

// The match is exact, with capitals, colon and blank. The result points into the constant table,
// so it stays valid, and is null for a text without a level.
const Prefix* FindPrefix(std::string_view text) {
    for (const auto& p : kPrefixes)
        if (text.substr(0, p.text.size()) == p.text) return &p;
    return nullptr;
}

std::string LocalTimeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &parts);
    return buffer;
}

// The search resumes behind the inserted text, so a replacement is never replaced again. An empty
// from would match at every position and the loop would not end.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
}

// Length of the well-formed UTF-8 sequence at the start of text (2 to 4
// bytes), or 0 when its first byte starts none: overlong forms, surrogates and
// code points beyond U+10FFFF are no UTF-8.
std::size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
    // Reads the first byte unchecked, so text must not be empty.
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    // Leads 0xC0 and 0xC1 could only encode values below 0x80, which one byte already holds, so
    // two-byte forms begin at 0xC2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // A second byte below 0xA0 would encode a value under U+0800, an overlong form; after
        // 0xED, one above 0x9F would give a surrogate.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // The same for four bytes: below 0x90 the value would lie under U+10000, and after 0xF4 a
        // byte above 0x8F would pass U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The size is tested first, so that byte(1) is never read past the end.
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!continuation(i)) return 0;
    return length;
}

}  // namespace

std::string DiagWriter::EscapeXml(std::string_view text) {
    std::string s;
    s.reserve(text.size() + 16);
    // Ampersands first, so that the entities made below keep theirs; line feeds
    // become ";"; control characters XML 1.0 forbids are dropped. The file is
    // UTF-8: well-formed sequences pass, every other byte (a control file
    // written in Latin-1, say) is taken as the Latin-1 character it is.
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            const std::size_t length = Utf8SequenceLength(text.substr(i));
            if (length == 0) {
                // The upper two bits go into the lead byte and the lower six into the second: 0xE9
                // becomes 0xC3 0xA9.
                s += static_cast<char>(0xC0 | (u >> 6));
                s += static_cast<char>(0x80 | (u & 0x3F));
                ++i;
                continue;
            }
            // U+FFFE and U+FFFF are no XML characters either.
            const std::string_view sequence = text.substr(i, length);
            if (sequence != "\xEF\xBF\xBE" && sequence != "\xEF\xBF\xBF") s += sequence;
            i += length;
            continue;
        }
        // Advances before the branches, because a dropped control character leaves by continue and
        // would otherwise be read for ever.
        ++i;
        if (c == '&')
            s += "&amp;";
        else if (c == '\n')
            s += ';';
        else if (u < 0x20 && c != '\t' && c != '\r')
            continue;
        else
            s += c;
    }
    ReplaceAll(s, "<", "&lt;");
    ReplaceAll(s, ">", "&gt;");
    ReplaceAll(s, "'", "&apos;");
    ReplaceAll(s, "\"", "&quot;");
    // Rule lines of dashes are thinned: a run of n dashes keeps n mod 3.
    for (std::size_t pos; (pos = s.find("---")) != std::string::npos;) s.erase(pos, 3);
    return s;
}

int DiagWriter::LevelFromName(const std::string& upperName) {
    if (upperName == "FATAL") return 0;
    if (upperName == "ERROR") return 1;
    if (upperName == "WARNING") return 2;
    if (upperName == "INFO") return 3;
    return 4;
}

DiagWriter::DiagWriter(const std::string& name, int maxLevelIn, std::ostream* consoleIn)
    : console(consoleIn ? consoleIn : &std::cout), maxLevel(maxLevelIn) {
    // In an MPI build the rank is put before the extension, so "run.xml" becomes "run_0.xml" on
    // process 0; a name without a dot is kept whole. The fallback name below gets no rank.
    fileName = name.empty() ? kDefaultName : name;
    rank = parallel::rank();
    processCount = parallel::size();
    mpiBuild = parallel::isMpiBuild();

    if (mpiBuild) {
        const auto dot = fileName.rfind('.');
        fileName = fileName.substr(0, dot) + "_" + std::to_string(rank) + ".xml";
    }
    // The other processes never open a file, so FileUsable is false for them throughout.
    if (rank != 0) return;

    xmlFile.open(fileName, std::ios::out | std::ios::trunc);
    if (!xmlFile.is_open()) {
        xmlFile.clear();
        WriteConsoleRankPrefix();
        *console << "\n ----- Warning -----\n error opening diagnostics output file " << fileName << '\n'
                 << std::flush;
        WriteConsoleRankPrefix();
        *console << "\nusing default name Fluvor_Diag.xml in actual working directory\n -------------------\n\n"
                 << '\n' << std::flush;
        fileName = kDefaultName;
        xmlFile.open(fileName, std::ios::out | std::ios::trunc);
        if (!xmlFile.is_open()) {
            WriteConsoleRankPrefix();
            *console << "Error opening diagnostics output file " << fileName << '\n' << std::flush;
            throw 320;
        }
    }
    // The Diag element stays open for the lines to come. The start line is written whatever
    // maxLevel is.
    xmlFile << "<?xml version='1.0' encoding='UTF-8'?>\n"
            << "<Diag version=\"1.2\" xmlns=\"" << kPiNamespace << "\" \n"
            << "xmlns:xsi=\"" << kXsiNamespace << "\" \n"
            << "xsi:schemaLocation=\"" << kPiNamespace << ' ' << kPiSchema << "\">\n"
            << "\t<line level=\"3\" description= \"Fluvor start at " << LocalTimeStamp() << "\"/>\n"
            << std::flush;
}

DiagWriter::~DiagWriter() {
    if (!FileUsable()) return;
    // An open entry whose line start was written is closed first; a filtered one
    // has no element in the file to close.
    if (!betweenEntries && !filtered) xmlFile << "\"/>\n";
    xmlFile << "\t<line level=\"3\" description= \"Fluvor finished at " << LocalTimeStamp() << "\"/>\n"
            << "</Diag>\n";
    xmlFile.close();
}

// Once a write has failed, good() stays false and later file output is skipped, while the console
// goes on.
bool DiagWriter::FileUsable() const { return rank == 0 && xmlFile.is_open() && xmlFile.good(); }

void DiagWriter::WriteConsoleRankPrefix() {
    *console << "(mpi-rank " << std::setw(2) << rank << ") ";
}

// Keeps the former flag, so that shields can be nested and the inner one does not end the outer
// one's silence. AddText reads the flag only when an entry starts, so an entry already open keeps
// its state.
DiagWriter::RoutineSilence::RoutineSilence(DiagWriter* writerIn) : writer(writerIn) {
    if (writer == nullptr) return;
    previous = writer->silenceRoutine;
    writer->silenceRoutine = true;
}

DiagWriter::RoutineSilence::~RoutineSilence() {
    if (writer != nullptr) writer->silenceRoutine = previous;
}

// Call it after AddText, which sets the silenced, level and betweenEntries tested here for the
// piece at hand.
template <typename T>
void DiagWriter::Show(const T& value) {
    if (silenced) return;
    if (rank == 0)
        *console << value;
    else if (!betweenEntries && level == 0)
        unshownFatal << value;
}

std::string DiagWriter::UnshownFatalEntries() const {
    std::string text = unshownFatal.str();
    if (!text.empty() && text.back() != '\n') text += '\n';  // an entry left open
    return text;
}

void DiagWriter::FlushConsole() {
    if (rank == 0) console->flush();
}

// A null text stands for a value or manipulator. A level prefix starts a new entry even while one
// is open; anything else continues the open entry, or starts one at level 4 if there is none. The
// escaped text is left in pendingText for the C string operator to write.
void DiagWriter::AddText(const std::string* text) {
    std::string_view rest;
    const Prefix* prefix = nullptr;
    if (text) {
        rest = *text;
        prefix = FindPrefix(rest);
    }
    bool startEntry = false;
    if (prefix) {
        rest.remove_prefix(prefix->text.size());
        level = prefix->level;
        // Closes the previous entry's element, so it must come before filtered is set anew for the
        // next entry.
        if (!betweenEntries && !filtered && FileUsable()) xmlFile << "\"/>\n" << std::flush;
        startEntry = true;
    } else if (betweenEntries) {
        level = 4;
        startEntry = true;
    }
    if (startEntry) {
        // Only INFO (3) and DEBUG or no level (4) can be silenced. A silenced entry also counts as
        // filtered, so code that writes to the file needs to test filtered alone.
        silenced = silenceRoutine && level >= 3 && level <= 4;
        // With maxLevel 2 an INFO entry (3) is left out of the file but still appears on the
        // console.
        filtered = level > maxLevel || silenced;
        betweenEntries = false;
        if (rank != 0 && level == 0) unshownFatal << "(mpi-rank " << std::setw(2) << rank << ") ";
        if (!filtered && FileUsable()) xmlFile << "\t<line level=\"" << level << "\" description= \"";
    }
    if (!text) {
        pendingText.clear();
        return;
    }
    pendingText = EscapeXml(rest);
    // Escaping leaves the marker as it is, so it can still be found here and exchanged for the end
    // of the line element.
    if (pendingText.find(kEndMarker) != std::string::npos)
        pendingText.replace(pendingText.size() - kEndMarker.size(), kEndMarker.size(), "\"/>");
}

// The console gets the text without prefix and marker, the file the escaped text from AddText.
// "INFO: done[end-entry]" shows "done" and writes it, closed by "/>, into a level 3 line. A null
// pointer counts as an empty text.
DiagWriter& DiagWriter::operator<<(const char* textIn) {
    const std::string text = textIn ? textIn : "";
    std::string_view copy = text;
    const bool endsEntry = copy.find(kEndMarker) != std::string_view::npos;
    if (endsEntry) copy.remove_suffix(kEndMarker.size());
    if (const Prefix* p = FindPrefix(copy)) copy.remove_prefix(p->text.size());

    AddText(&text);
    if (!copy.empty()) Show(copy);
    if (rank != 0) {
        if (endsEntry) {
            // Ends the kept FATAL entry's line; level still belongs to the entry being closed.
            if (level == 0) unshownFatal << '\n';
            betweenEntries = true;
            filtered = false;
            silenced = false;
        }
        return *this;
    }
    if (FileUsable() && !filtered) xmlFile << pendingText;
    if (endsEntry) {
        if (!silenced) {
            *console << '\n' << std::flush;
            // Written ahead, so that the next entry's console line begins with the rank.
            if (mpiBuild) WriteConsoleRankPrefix();
        }
        if (!filtered && FileUsable()) xmlFile << '\n' << std::flush;
        // Reset only now, since the output above still depends on the state of the entry being
        // closed.
        betweenEntries = true;
        filtered = false;
        silenced = false;
    }
    return *this;
}

DiagWriter& DiagWriter::operator<<(const std::string& text) {
    // Used mid-entry for file names: shown unchanged on the console; in the file
    // escaped like every other text, so a name with '&' or '<' keeps the XML valid.
    AddText(&text);
    Show(text);
    if (FileUsable() && !filtered) xmlFile << EscapeXml(text);
    return *this;
}

DiagWriter& DiagWriter::operator<<(char c) {
    AddText(nullptr);
    Show(c);
    // A line feed stays one on the console but becomes ";" in the file.
    if (FileUsable() && !filtered) xmlFile << EscapeXml(std::string_view(&c, 1));
    return *this;
}

// Numbers and pointers need no escaping and cannot end an entry. With no entry open, AddText
// starts one at level 4.
template <typename T>
DiagWriter& DiagWriter::InsertValue(const T& value) {
    AddText(nullptr);
    Show(value);
    if (FileUsable() && !filtered) xmlFile << value;
    return *this;
}

DiagWriter& DiagWriter::operator<<(int v) { return InsertValue(v); }
DiagWriter& DiagWriter::operator<<(unsigned v) { return InsertValue(v); }
DiagWriter& DiagWriter::operator<<(long v) { return InsertValue(v); }
DiagWriter& DiagWriter::operator<<(unsigned long v) { return InsertValue(v); }
DiagWriter& DiagWriter::operator<<(long long v) { return InsertValue(v); }
DiagWriter& DiagWriter::operator<<(unsigned long long v) { return InsertValue(v); }
DiagWriter& DiagWriter::operator<<(float v) { return InsertValue(v); }
DiagWriter& DiagWriter::operator<<(double v) { return InsertValue(v); }
DiagWriter& DiagWriter::operator<<(const void* p) { return InsertValue(p); }

// AddText comes first: the line start it may write would otherwise use up the width meant for the
// next value.
DiagWriter& DiagWriter::operator<<(decltype(std::setw(0)) width) {
    AddText(nullptr);
    Show(width);
    if (FileUsable() && !filtered) xmlFile << width;
    return *this;
}

// Unlike a width, the fill character stays in force on a stream until another is set.
DiagWriter& DiagWriter::operator<<(decltype(std::setfill('0')) fill) {
    AddText(nullptr);
    Show(fill);
    if (FileUsable() && !filtered) xmlFile << fill;
    return *this;
}

}  // namespace fluvor
