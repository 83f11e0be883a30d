// Snow slides over the whole domain: steep cells release a share of their
// snow, which runs down to the neighbours of the same zone by the slide
// weights of each cell and is deposited up to what each cell can hold; the
// rest moves on. Cells are visited from the highest to the lowest.
#pragma once

#include <array>
#include <vector>

namespace fluvor {

// Grids rows 1..nrows, columns 1..ncols; a cell is in the domain where zone
// holds a value other than nodata. The glacier storages (and the glacier
// fraction) are null where the model keeps no snow on its glaciers.
struct SlideGrids {
    int nrows = 0;
    int ncols = 0;
    double nodata = -9999;
    double** zone = nullptr;
    // The k-th domain cell in row-major order holds the row and column of the
    // k-th highest cell.
    double** orderRow = nullptr;
    double** orderCol = nullptr;
    double** slope = nullptr;
    // Weights of the neighbours north, west, east and south (index 1..4).
    std::array<double**, 5> fraction{};
    double** maxDeposition = nullptr;
    double** total = nullptr;
    double** liquid = nullptr;
    double** solid = nullptr;
    double** glacierFraction = nullptr;
    double** glacierTotal = nullptr;
    double** glacierLiquid = nullptr;
    double** glacierSolid = nullptr;
    double** input = nullptr;
    double** mobile = nullptr;
    double** deposition = nullptr;
    // Slope (degrees) from which a cell releases, and the share it releases.
    double minSlope = 30;
    double massFraction = 0.01;
};

// A cell of the slide pass in visiting order, with the weights of its
// neighbours north, west, east and south (those of its zone, summing to 1).
struct SlideStep {
    int row = 0;
    int col = 0;
    std::array<double, 4> weight{};
    // Whether any neighbour takes snow; else the cell keeps what it moves.
    bool passesOn = false;
};

// The visiting order and the weights, which do not change from step to step.
std::vector<SlideStep> PlanSlides(const SlideGrids& grids);

// One slide pass: resets input, mobile and deposition, releases and moves the
// snow, and adds what came to rest to the storages. The snow water of the
// domain, sum of (1 - g) * total + g * glacier total, does not change.
void SlideSnow(const SlideGrids& grids, const std::vector<SlideStep>& plan);
void SlideSnow(const SlideGrids& grids);

}  // namespace fluvor
