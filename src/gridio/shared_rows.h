// Rows whose cells several processes own: a computation that must see such a
// row whole (a solve along the row) runs on one of its owners, the row's
// solver, as one process would run it. Every owner puts a record of width
// values for each of its cells of the row into the row's buffer; the solver
// gathers the other owners' records, computes the whole row in its buffer and
// gives the other owners their records back.
//
// The buffer of a row holds width values per column 0..ncols + 1, column c at
// c * width. Gather and GiveBack are collective: every process of the run
// calls them, in the same order, outside OpenMP parallel regions. With one
// process, or without the decomposition, no row is shared and both do
// nothing.
#pragma once

#include <cstddef>
#include <vector>

namespace fluvor {

class modelobject;

class MPISharedRows {
public:
    // Looks for the shared rows among the process's own rows.
    MPISharedRows(modelobject& owner, int width);

    int Count() const { return static_cast<int>(rows.size()); }
    int Row(int i) const { return rows[static_cast<std::size_t>(i)].row; }
    // Whether this process computes row i whole.
    bool Solves(int i) const { return rows[static_cast<std::size_t>(i)].solver == process; }
    double* Cells(int i) { return rows[static_cast<std::size_t>(i)].cells.data(); }
    // Whether this process owns column c of row i.
    bool Owns(int i, int c) const { return Owner(i, c) == process; }
    // Whether row r is one of the shared rows.
    bool Shared(int r) const;

    // Each solver receives the other owners' records of its rows.
    void Gather();
    // Each other owner receives its records back from the row's solver.
    void GiveBack();

private:
    struct SharedRow {
        int row = 0;
        int solver = -1;
        // Owner of every column 0..ncols + 1, -1 where nobody owns the cell.
        std::vector<int> owners;
        std::vector<double> cells;
    };
    int Owner(int i, int c) const { return rows[static_cast<std::size_t>(i)].owners[static_cast<std::size_t>(c)]; }
    // Moves the records of the cells of process peer in row i between the
    // row's buffer and packed.
    void Pack(int i, int peer, std::vector<double>& packed) const;
    void Unpack(int i, int peer, const std::vector<double>& packed);
    void Move(bool toSolver);

    int process = 0;
    int width = 1;
    std::vector<SharedRow> rows;
};

}  // namespace fluvor
