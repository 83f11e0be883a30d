#include "app/braced_block.h"

#include <stdexcept>

#include "framework/control_file.h"

namespace fluvor {

std::string ReadBracedBlock(ControlFile& file) {
    std::string line;
    if (!file.ReadWholeLine(line)) throw std::runtime_error("control file ended before a block");
    std::string block = line;
    int depth = 1;
    for (;;) {
        if (!file.ReadWholeLine(line)) throw std::runtime_error("control file ended inside a block");
        block += "\n" + line;
        if (line.find('{') != std::string::npos) ++depth;
        if (line.find('}') != std::string::npos) --depth;
        if (depth <= 0 && block.find('}') != std::string::npos) return block;
    }
}

}  // namespace fluvor
