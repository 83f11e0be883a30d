// The control-point file: per sub-step the heads of every layer at one cell
// and its four neighbours, and what leaves the cell downwards.
#include <cstdio>

#include "framework/ctrl_c_shield.h"
#include "framework/whole_rows.h"
#include "groundwater/gwflowclass.h"

namespace fluvor {

namespace {

constexpr int kAppendError = 65;
// Marks a neighbour beyond the edge of the grid.
constexpr double kOutsideGrid = -8888;

}  // namespace

void gwflowclass::RecordControlPoint() {
    if (controlRow <= 0 || controlPointRows.empty()) return;
    const int r = controlRow;
    const int c = controlColumn;
    ControlPointRecord& record = controlPointRows[++controlPointCount];
    record.year = stepYear;
    record.month = stepMonth;
    record.day = stepDay;
    record.hour = stepHour;
    record.minute = stepMinute;
    for (int l = 1; l <= layerCount; ++l) {
        const Layer& L = layers[static_cast<std::size_t>(l)];
        double** h = L.grids[kHead];
        double* v = record.values.data() + 6 * (l - 1);
        v[1] = h[r][c];
        v[2] = r > 1 ? h[r - 1][c] : kOutsideGrid;
        v[3] = c < ncols ? h[r][c + 1] : kOutsideGrid;
        v[4] = r < nrows ? h[r + 1][c] : kOutsideGrid;
        v[5] = c > 1 ? h[r][c - 1] : kOutsideGrid;
        // Downwards: the leakage to the next layer, below the last layer the
        // baseflow, both of the cell itself.
        v[6] = l < layerCount ? L.grids[kLeakage][r][c] : baseflowRate[r][c];
    }
    if (controlPointCount >= controlPointCapacity) FlushControlPointRows();
}

void gwflowclass::FlushControlPointRows() {
    if (controlPointCount != 0) WriteControlPointRows();
}

void gwflowclass::WriteControlPointRows() {
    const CtrlCShield shield;
    RowText text;
    for (std::uint64_t k = 1; k <= controlPointCount; ++k) {
        const ControlPointRecord& record = controlPointRows[k];
        text.Printf("%ld\t%ld\t%ld\t%ld", static_cast<long>(record.year), static_cast<long>(record.month),
                    static_cast<long>(record.day), static_cast<long>(record.hour));
        for (int l = 1; l <= layerCount; ++l) {
            const double* v = record.values.data() + 6 * (l - 1);
            text.Printf("\t%g\t%g\t%g\t%g\t%g\t%g", v[1], v[2], v[3], v[4], v[5], v[6]);
        }
        text.Put('\n');
    }
    AppendWholeRows(writer, controlPointFileName, text.Text(),
                    {"FATAL: error opening file ", kAppendError, "FATAL: error writing file ", kAppendError});
    WriteEntry("write ", controlPointFileName, "(", (6 * layerCount + 5) * controlPointCount * 8, " of ", 2097152,
               " buffer-bytes)", "[end-entry]");
    controlPointCount = 0;
}

}  // namespace fluvor
