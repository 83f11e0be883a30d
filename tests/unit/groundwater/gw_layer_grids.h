// Grids of groundwater layers on a small raster, bound into the solver's
// views, for tests that drive the numerics directly.
#pragma once

#include <deque>
#include <vector>

#include "groundwater/gw_solver.h"
#include "unit/evapo/evapo_grid_fixture.h"

namespace fluvor::test {

struct GwLayerGrids {
    GwLayerGrids(int nrows, int ncols)
        : h(nrows, ncols, 0), h0(nrows, ncols, 0), h00(nrows, ncols, 0), hp(nrows, ncols, 0),
          thickness(nrows, ncols, 10), top(nrows, ncols, 0), kx(nrows, ncols, 1e-4), ky(nrows, ncols, 1e-4),
          storage(nrows, ncols, 0.1), fixedHead(nrows, ncols, -9999), fixedFlux(nrows, ncols, -9999),
          tx(nrows, ncols, 0), ty(nrows, ncols, 0), fluxX(nrows, ncols, 0), fluxY(nrows, ncols, 0),
          balance(nrows, ncols, 0), leak(nrows, ncols, 0) {}

    // All four head grids at one value.
    void SetHeads(double value, int nrows, int ncols) {
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) h[r][c] = h0[r][c] = h00[r][c] = hp[r][c] = value;
    }
    // The start of a new sub-step: the heads reached become the start heads.
    void NextSubStep(int nrows, int ncols) {
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) {
                h00[r][c] = h0[r][c];
                h0[r][c] = hp[r][c] = h[r][c];
            }
    }
    GwLayerView View() {
        GwLayerView v;
        v.h = h.data();
        v.h0 = h0.data();
        v.h00 = h00.data();
        v.hp = hp.data();
        v.thickness = thickness.data();
        v.top = top.data();
        v.kx = kx.data();
        v.ky = ky.data();
        v.storage = storage.data();
        v.fixedHead = fixedHead.data();
        v.fixedFlux = fixedFlux.data();
        v.tx = tx.data();
        v.ty = ty.data();
        v.fluxX = fluxX.data();
        v.fluxY = fluxY.data();
        v.balance = balance.data();
        return v;
    }

    TestGrid h, h0, h00, hp, thickness, top, kx, ky, storage, fixedHead, fixedFlux, tx, ty, fluxX, fluxY, balance;
    // Leakage from the layer below into this one.
    TestGrid leak;
};

struct GwRaster {
    GwRaster(int nrowsIn, int ncolsIn, double cellsize) : nrows(nrowsIn), ncols(ncolsIn), zone(nrowsIn, ncolsIn, 1) {
        domain.nrows = nrows;
        domain.ncols = ncols;
        domain.firstRow = 1;
        domain.lastRow = nrows;
        domain.zone = zone.data();
        domain.cellsize = cellsize;
    }
    GwLayerGrids& AddLayer() { return layers.emplace_back(nrows, ncols); }

    int nrows;
    int ncols;
    TestGrid zone;
    GwDomain domain;
    std::deque<GwLayerGrids> layers;
};

}  // namespace fluvor::test
