// The blocks in braces of the sections read as key-value blocks: a first line
// that opens the block, then further lines until the braces balance.
#pragma once

#include <exception>
#include <string>

namespace fluvor {

class ControlFile;
class DiagWriter;

// Reads one block from the current line on. The first line counts as one
// opening brace whatever it holds; each further line raises the depth by one
// when it holds a '{' and lowers it by one when it holds a '}' (once each per
// line). The block ends at the first line after which the depth is 0 or less
// and the text holds a '}'. The lines are kept whole, however long (a list of
// hundreds of points fills thousands of characters), and joined with line
// breaks. Throws std::runtime_error when the control file ends first.
std::string ReadBracedBlock(ControlFile& file);

// A block that cannot be read (a required key missing, the control file
// ending inside it) ends the run with code, and the user learns why: the
// FATAL entry names the section and the cause.
int RefuseBlock(DiagWriter* writer, const std::string& section, const std::exception& cause, int code);

}  // namespace fluvor
