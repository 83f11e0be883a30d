/*
 * Writes a grid with several levels per cell to a file as text, as raw numbers or as netCDF
 * records. The text and binary writers open the file, write a header of twelve values and then go
 * through the rows from 1 to nrows, handing over a row at a time where they can, and close the
 * file at the end. The netCDF writer only supplies the values of one level on request. In all
 * three, absent rows and cells that are not kept come out as the model's nodata value, so the file
 * has the full grid size.
 */
#include "gridio/stack_file_writer.h"

#include <algorithm>
#include <vector>

#include "gridio/grid_file_writer.h"
#include "gridio/grid_io_report.h"
#include "gridio/grid_output_file.h"

namespace fluvor {

namespace {

constexpr int kOpenCode = 26;

void OpenStack(GridOutputFile& file, const std::string& name, bool binary, DiagWriter* writer) {
    if (!file.Open(name, binary)) ReportFatal(writer, kOpenCode, "FATAL: error opening ", name, file.OpenFailure());
}

}  // namespace

void WriteAsciiStack(const std::string& name, double*** stack, int lastLevel, const GridGeometry& model,
                     DiagWriter* writer, bool exact, double** owners) {
    GridOutputFile file(writer);
    OpenStack(file, name, false, writer);
    // Values and keywords are paired by index, so both arrays must keep the same order; the loop
    // below also picks xll, yll and cs by their positions 2 to 4.
    const double values[12] = {static_cast<double>(model.ncols), static_cast<double>(model.nrows), model.xll,
                               model.yll, model.cellsize, model.nodata, 0, 0, 0, 0, 0,
                               static_cast<double>(lastLevel)};
    static const char* const kKeywords[12] = {"stack_ncols", "nrows", "xll", "yll", "cs",      "nodata",
                                              "cnt",         "min",   "max", "sum", "average", "numlevels"};
    std::string text;
    for (int i = 0; i < 12; ++i) {
        text.append(kKeywords[i]).push_back('\t');
        // The corner and the cell size as the run holds them.
        if (i >= 2 && i <= 4)
            AppendHeaderValue(text, values[i]);
        else
            AppendF(text, values[i]);
        text.push_back('\n');
    }
    file.WriteText(text);
    const int levels = lastLevel + 1;
    for (int r = 1; r <= model.nrows; ++r) {
        text.clear();
        double** row = stack[r];
        for (int c = 1; c <= model.ncols; ++c)
            for (int k = 0; k < levels; ++k) {
                // The row pointer is tested first, so an absent row is never indexed. Levels vary
                // fastest: with lastLevel 2, column 2 starts at the fourth line of its row.
                AppendG(text, row && KeepsCell(owners, r, c) ? row[c][k] : model.nodata, exact);
                text.push_back('\n');
            }
        file.WriteText(text);
    }
    file.Close();
}

void WriteBinaryStack(const std::string& name, double*** stack, int lastLevel, const GridGeometry& model,
                      bool asDouble, DiagWriter* writer, double** owners) {
    GridOutputFile file(writer);
    OpenStack(file, name, true, writer);
    GridFileHeader header = HeaderOf(model);
    header[kHeaderLast] = lastLevel;
    const auto levels = static_cast<std::size_t>(lastLevel + 1);
    const std::size_t rowValues = levels * static_cast<std::size_t>(model.ncols);
    // The absent row is filled once and reused, while the masked row is rebuilt for each row that
    // needs it.
    std::vector<double> absent, masked;
    file.WriteNumbers(header.data(), 12, asDouble);
    for (int r = 1; r <= model.nrows; ++r) {
        double** row = stack[r];
        if (row && owners) {
            // The row's cells that are not kept go as no-data, in one write.
            masked.resize(rowValues);
            double* at = masked.data();
            for (int c = 1; c <= model.ncols; ++c, at += levels)
                if (KeepsCell(owners, r, c))
                    std::copy_n(row[c], levels, at);
                else
                    std::fill_n(at, levels, model.nodata);
            file.WriteNumbers(masked.data(), rowValues, asDouble);
            continue;
        }
        if (!row) {
            if (absent.empty()) absent.assign(rowValues, model.nodata);
            file.WriteNumbers(absent.data(), rowValues, asDouble);
            continue;
        }
        // One write per row where the cells' levels lie one after another (as
        // matrix3d lays them out), else one per cell.
        if (model.ncols == 0 || row[model.ncols] == row[1] + (model.ncols - 1) * levels) {
            // With 5 columns and 3 levels this is reached when row[5] equals row[1] + 12; the
            // write then covers 15 values.
            file.WriteNumbers(row[1], rowValues, asDouble);
            continue;
        }
        for (int c = 1; c <= model.ncols; ++c) file.WriteNumbers(row[c], levels, asDouble);
    }
    file.Close();
}

void WriteNetcdfStack(NetcdfGridWriter& netcdf, const std::string& name, double*** stack, int lastLevel,
                      const GridGeometry& model, bool asDouble, double** latitude, double** longitude,
                      double** owners) {
    // Rows run fastest within a level: with 2 rows, the third value is row 1 of column 2.
    WriteNetcdfRecords(netcdf, name, model, asDouble, latitude, longitude, lastLevel + 1,
                       [&](int level, double* values) {
                           for (int c = 1; c <= model.ncols; ++c)
                               for (int r = 1; r <= model.nrows; ++r)
                                   *values++ = stack[r] && KeepsCell(owners, r, c) ? stack[r][c][level] : model.nodata;
                       });
}

}  // namespace fluvor
