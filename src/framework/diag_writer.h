// The diagnostics writer: the one channel through which the program reports.
// Every message is an entry: a level prefix ("FATAL: " ... "SKIP: ") with the first
// words, further texts and numbers, and the end marker "[end-entry]" last. Process
// 0 shows every entry on the console and writes those within the chosen level to
// an XML file in the Delft-FEWS PI diagnostics format. The other processes show
// nothing; they keep their FATAL entries, which the program prints when such a
// process ends the run on its own.
#pragma once

#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace fluvor {

class DiagWriter {
public:
    // An empty name means "Fluvor_Diag.xml". Throws int 320 when neither the
    // name nor the default name can be opened. console defaults to std::cout.
    DiagWriter(const std::string& fileName, int maxLevel, std::ostream* console = nullptr);
    ~DiagWriter();

    DiagWriter(const DiagWriter&) = delete;
    DiagWriter& operator=(const DiagWriter&) = delete;

    DiagWriter& operator<<(const char* text);
    DiagWriter& operator<<(const std::string& text);
    DiagWriter& operator<<(char c);
    DiagWriter& operator<<(int v);
    DiagWriter& operator<<(unsigned v);
    DiagWriter& operator<<(long v);
    DiagWriter& operator<<(unsigned long v);
    DiagWriter& operator<<(long long v);
    DiagWriter& operator<<(unsigned long long v);
    DiagWriter& operator<<(float v);
    DiagWriter& operator<<(double v);
    DiagWriter& operator<<(const void* p);
    DiagWriter& operator<<(decltype(std::setw(0)) width);
    DiagWriter& operator<<(decltype(std::setfill('0')) fill);

    // While one lives, the entries of the levels INFO and DEBUG, and those
    // without a level, are dropped from console and file alike; warnings and
    // errors still show. For routine work repeated all through a run, such as
    // the statistics rows written at the end of every model day, whose
    // entries would bury everything else. A null writer is allowed.
    class RoutineSilence {
    public:
        explicit RoutineSilence(DiagWriter* writer);
        ~RoutineSilence();
        RoutineSilence(const RoutineSilence&) = delete;
        RoutineSilence& operator=(const RoutineSilence&) = delete;

    private:
        DiagWriter* writer;
        bool previous = false;
    };

    // Flushes the console stream (the banner is flushed before the run starts).
    void FlushConsole();
    std::ostream& Console() { return *console; }

    const std::string& GetFileName() const { return fileName; }
    int GetMaxLevel() const { return maxLevel; }
    int GetRank() const { return rank; }
    bool IsBetweenEntries() const { return betweenEntries; }

    // The FATAL entries a process other than 0 kept instead of showing them,
    // each on its own line after the console's process prefix; empty on
    // process 0.
    std::string UnshownFatalEntries() const;

    // Level of a diagnostics level name as the command line gives it (already
    // upper-cased): FATAL 0, ERROR 1, WARNING 2, INFO 3, anything else 4.
    static int LevelFromName(const std::string& upperName);

    // The escaping applied to every text that reaches the XML file.
    static std::string EscapeXml(std::string_view text);

private:
    template <typename T>
    DiagWriter& InsertValue(const T& value);
    void AddText(const std::string* text);
    bool FileUsable() const;
    void WriteConsoleRankPrefix();
    // Shows a piece of the open entry on the console (process 0), or keeps it
    // when it belongs to a FATAL entry (other processes).
    template <typename T>
    void Show(const T& value);

    int rank = 0;
    int processCount = 1;
    std::ofstream xmlFile;
    std::ostream* console = nullptr;
    bool betweenEntries = true;
    bool filtered = false;
    // Routine entries are dropped (a RoutineSilence lives), and the entry
    // being written is one of them.
    bool silenceRoutine = false;
    bool silenced = false;
    int level = 0;
    std::string pendingText;
    std::string fileName;
    int maxLevel = 4;
    bool mpiBuild = false;
    std::ostringstream unshownFatal;
};

}  // namespace fluvor
