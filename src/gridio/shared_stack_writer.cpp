// Binary stacks of a run on several processes: every process writes the runs
// of its own cells at their places in one file; process 0 writes the header
// and the cells nobody else owns (no-data outside the domain). The places do
// not overlap, so no process waits for another's writes.
#include <string>
#include <vector>

#include "framework/model_object.h"
#include "framework/state_file_draft.h"
#include "gridio/grid_file_header.h"
#include "gridio/grid_io_report.h"
#include "gridio/grid_output_file.h"
#include "gridio/model_object_io_support.h"
#include "gridio/row_distribution.h"
#include "parallel/process.h"

namespace fluvor {

namespace {

constexpr int kOpenCode = 26;
constexpr int kWriteCode = 18;

inline int Owner(double value) { return value >= 0 ? static_cast<int>(value) : -1; }

class StackFileWrites {
public:
    StackFileWrites(modelobject& owner, const std::string& path, bool asDouble)
        : owner(owner), path(path), asDouble(asDouble) {}

    void Write(std::int64_t firstValue, const double* values, std::size_t count) {
        const std::size_t size = asDouble ? sizeof(double) : sizeof(float);
        bool ok = true;
        if (asDouble) {
            ok = file.writeAt(firstValue * static_cast<std::int64_t>(size), values, count * size);
        } else {
            floats.resize(count);
            for (std::size_t i = 0; i < count; ++i) floats[i] = SinglePrecision(values[i]);
            ok = file.writeAt(firstValue * static_cast<std::int64_t>(size), floats.data(), count * size);
        }
        if (!ok) ReportFatal(owner.writer, kWriteCode, "FATAL: write error ", path, " ! (", kWriteCode, ")");
    }

    parallel::SharedFile file;

private:
    modelobject& owner;
    std::string path;
    bool asDouble;
    std::vector<float> floats;
};

}  // namespace

bool WriteBinaryStackShared(modelobject& owner, const std::string& finalPath, double*** stack, int lastLevel,
                            bool asDouble) {
    if (!RowsAreDistributed(owner)) return false;
    // A stack of the run's state goes to its draft, which process 0 puts in
    // place with the other files of the state.
    const std::string path = StateFileWritePath(finalPath, owner.processNumber == 0);
    StackFileWrites writes(owner, path, asDouble);
    if (!writes.file.open(path, parallel::SharedFile::Mode::Write))
        ReportFatal(owner.writer, kOpenCode, "FATAL: error opening ", path, MissingFolderNote(path));
    const int ncols = owner.ncols;
    const auto perCell = static_cast<std::size_t>(lastLevel + 1);
    const bool root = owner.processNumber == 0;
    std::vector<double> absent;
    if (root) {
        GridFileHeader header = HeaderOf(GeometryOf(owner));
        header[kHeaderLast] = lastLevel;
        writes.Write(0, header.data(), header.size());
        absent.assign(perCell * static_cast<std::size_t>(ncols), owner.nodata);
    }
    const int from = root ? 1 : owner.firstOwnRow, to = root ? owner.nrows : owner.lastOwnRow;
    for (int r = from; r <= to; ++r) {
        const double* owners = owner.mpiRegions[r];
        int c = 1;
        while (c <= ncols) {
            const int p = owners ? Owner(owners[c]) : -1;
            const int start = c;
            while (c <= ncols && (owners ? Owner(owners[c]) : -1) == p) ++c;
            const std::int64_t at =
                12 + (static_cast<std::int64_t>(r - 1) * ncols + (start - 1)) * static_cast<std::int64_t>(perCell);
            const std::size_t count = perCell * static_cast<std::size_t>(c - start);
            if (p == owner.processNumber)
                writes.Write(at, stack[r][start], count);
            else if (root && p < 0)
                writes.Write(at, absent.data(), count);
        }
    }
    if (!writes.file.close()) ReportFatal(owner.writer, kWriteCode, "FATAL: write error ", path, " ! (", kWriteCode, ")");
    return true;
}

}  // namespace fluvor
