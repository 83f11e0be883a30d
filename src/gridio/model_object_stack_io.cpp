// The stack file operations of modelobject: reading a stack of the model
// geometry over this process's rows and writing a stack in the output format the
// switches choose.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "framework/ctrl_c_shield.h"
#include "framework/model_object.h"
#include "gridio/grid_file_writer.h"
#include "gridio/model_object_io_support.h"
#include "gridio/prefix_directory.h"
#include "gridio/row_distribution.h"
#include "gridio/row_exchange.h"
#include "gridio/stack_file_reader.h"
#include "gridio/stack_file_writer.h"
#include "parallel/process.h"

namespace fluvor {

namespace {

// A stack the read allocated: freed when the read ends by a thrown code.
class NewStack {
public:
    explicit NewStack(memory_handling& memory) : memory(memory) {}
    ~NewStack() { memory.free_matrix3d(stack, fromRow, toRow); }
    NewStack(const NewStack&) = delete;
    NewStack& operator=(const NewStack&) = delete;

    double*** Allocate(int from, int to, int ncols, int lastLevel, int nrows) {
        stack = memory.matrix3d(from, to, 0, ncols, lastLevel, nrows);
        fromRow = from;
        toRow = to;
        return stack;
    }
    double*** Release() { return std::exchange(stack, nullptr); }

private:
    memory_handling& memory;
    double*** stack = nullptr;
    int fromRow = 0;
    int toRow = -1;
};

}  // namespace

int modelobject::ReadStackFile(const std::string& fileName, double***& stack, bool keepWholeStack) {
    CtrlCShield shield;
    const GridGeometry model = GeometryOf(*this);
    const bool root = processNumber == 0;
    const bool distributed = processCount > 1;

    StackFileReader reader(writer, model, name, ZoneFileNameOf(*this), &NetcdfReaderOf(*this));
    std::string label = fileName;
    std::int64_t shape[2] = {0, 0};  // format code, last level
    if (root) {
        reader.Open(fileName, InitialStateDirectory);
        label = reader.Name();
        gridFileHeader = reader.Header();
        shape[0] = static_cast<std::int64_t>(reader.Format());
        shape[1] = reader.LastLevel();
    }
    if (distributed) ShareFileFacts(label, shape, gridFileHeader);
    const auto format = static_cast<GridFormat>(shape[0]);
    const int lastLevel = static_cast<int>(shape[1]);

    if (distributed && IsBinary(format)) {
        // Binary stacks are read by every process for its own rows, or for
        // every row where it keeps the whole stack. The choice is each
        // process's own: nothing is sent, so processes that choose
        // differently cannot leave one another's messages unmatched.
        if (!root) reader.Open(fileName, InitialStateDirectory);
        const int fromRow = keepWholeStack ? 1 : firstOwnRow;
        const int toRow = keepWholeStack ? nrows : lastOwnRow;
        NewStack own(*this);
        double*** rows = own.Allocate(fromRow, toRow, ncols, lastLevel, nrows);
        reader.ReadBinaryRows(rows, fromRow, toRow);
        reader.Close("FATAL: error closing grid ");
        stack = own.Release();
        return lastLevel;
    }

    NewStack whole(*this);
    double*** rows = root ? whole.Allocate(1, nrows, ncols, lastLevel, nrows)
                          : whole.Allocate(firstOwnRow, lastOwnRow, ncols, lastLevel, nrows);
    if (root) {
        reader.ReadWholeStack(rows);
        if (format != GridFormat::Netcdf)
            reader.Close(parallel::isMpiBuild() ? "FATAL: error closing stack (2) " : "FATAL: error closing stack (3) ");
    }
    if (distributed) {
        ScatterWholeStack(*this, rows, lastLevel);
        // Cells of a worker's rows that another process computes carry no
        // state below the surface level.
        if (!root && mpiRegions)
            for (int r = firstOwnRow; r <= lastOwnRow; ++r)
                for (int c = 1; c <= ncols; ++c)
                    if (mpiRegions[r] && mpiRegions[r][c] != processNumber)
                        std::fill(rows[r][c] + 1, rows[r][c] + lastLevel + 1, nodata);
        if (root && !keepWholeStack) {
            NewStack own(*this);
            double*** ownRows = own.Allocate(firstOwnRow, lastOwnRow, ncols, lastLevel, nrows);
            const auto rowValues = static_cast<std::size_t>(ncols) * static_cast<std::size_t>(lastLevel + 1);
            for (int r = firstOwnRow; r <= lastOwnRow; ++r) std::copy_n(rows[r][1], rowValues, ownRows[r][1]);
            stack = own.Release();
            return lastLevel;
        }
    }
    stack = whole.Release();
    return lastLevel;
}

namespace {

void WriteStack(modelobject& object, const std::string& fileName, double*** stack, int lastLevel, bool asciiSwitch,
                bool doubleSwitch, bool netcdfSwitch, double** owners) {
    CtrlCShield shield;
    const GridGeometry model = GeometryOf(object);
    std::string path = fileName;
    PrefixDirectory(object.DefaultOutputDirectory, path);
    const GridFormat format = ChooseOutputFormat(asciiSwitch, doubleSwitch, netcdfSwitch);
    if (IsBinary(format)) {
        // With several processes every one writes its own cells into the file.
        if (WriteBinaryStackShared(object, path, stack, lastLevel, doubleSwitch)) return;
        WriteBinaryStack(path, stack, lastLevel, model, doubleSwitch, object.writer, owners);
    } else if (object.processNumber == 0) {
        if (format == GridFormat::Netcdf)
            WriteNetcdfStack(NetcdfWriterOf(object), path, stack, lastLevel, model, doubleSwitch,
                             LatitudeGridOf(object), LongitudeGridOf(object), owners);
        else
            WriteAsciiStack(path, stack, lastLevel, model, object.writer, doubleSwitch, owners);
    }
}

}  // namespace

void modelobject::WriteStackFile(const std::string& fileName, double*** stack, int lastLevel, bool asciiSwitch,
                                 bool doubleSwitch, bool netcdfSwitch) {
    WriteStack(*this, fileName, stack, lastLevel, asciiSwitch, doubleSwitch, netcdfSwitch, nullptr);
}

void WriteOwnCellsOfStack(modelobject& object, const std::string& fileName, double*** stack, int lastLevel,
                          double** owners) {
    WriteStack(object, fileName, stack, lastLevel, object.WriteAsciiGrids, object.WriteDoubleGrids,
               object.WriteNetcdfGrids, owners);
}

}  // namespace fluvor
