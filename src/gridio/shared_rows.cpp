/*
 * Finds the rows in which at least two processes own cells and moves cell records between such a
 * row's solver and its other owners. The constructor builds an owner table and a zeroed buffer for
 * each of these rows from the decomposition grid, and the transfers work from that table alone.
 * Gather and GiveBack are the two directions of Move, which packs, exchanges and unpacks. The
 * caller fills its own cells, calls Gather, lets the solver compute, then calls GiveBack.
 */
#include "gridio/shared_rows.h"

#include <algorithm>
#include <set>

#include "framework/model_object.h"
#include "gridio/row_distribution.h"
#include "parallel/process.h"

namespace fluvor {

namespace {

constexpr int kSharedRowTag = 7311;

}  // namespace

MPISharedRows::MPISharedRows(modelobject& owner, int width) : process(owner.processNumber), width(width) {
    if (!RowsAreDistributed(owner)) return;
    const auto length = static_cast<std::size_t>(owner.ncols) + 2;
    for (int r = std::max(1, owner.firstOwnRow); r <= std::min(owner.nrows, owner.lastOwnRow); ++r) {
        const double* regions = owner.mpiRegions[r];
        if (!regions) continue;
        SharedRow row;
        row.row = r;
        row.owners.assign(length, -1);
        std::set<int> found;
        for (int c = 1; c <= owner.ncols; ++c) {
            const int p = regions[c] >= 0 ? static_cast<int>(regions[c]) : -1;
            row.owners[static_cast<std::size_t>(c)] = p;
            if (p < 0) continue;
            // The owner of the leftmost owned cell becomes the solver, so processes that read the
            // same row pick the same one: owners -1, 2, 2, 0 give solver 2.
            if (row.solver < 0) row.solver = p;
            found.insert(p);
        }
        if (found.size() < 2) continue;
        row.cells.assign(length * static_cast<std::size_t>(width), 0.0);
        rows.push_back(std::move(row));
    }
}

bool MPISharedRows::Shared(int r) const {
    return std::any_of(rows.begin(), rows.end(), [r](const SharedRow& s) { return s.row == r; });
}

// Records go in rising column order without column numbers, because Unpack walks the same owners
// in the same order. With width 2 and columns 3 and 5 owned by peer, packed gets cells[6], [7],
// [10] and [11].
void MPISharedRows::Pack(int i, int peer, std::vector<double>& packed) const {
    const SharedRow& s = rows[static_cast<std::size_t>(i)];
    packed.clear();
    for (std::size_t c = 0; c < s.owners.size(); ++c)
        if (s.owners[c] == peer)
            packed.insert(packed.end(), s.cells.begin() + static_cast<long>(c * width),
                          s.cells.begin() + static_cast<long>((c + 1) * width));
}

void MPISharedRows::Unpack(int i, int peer, const std::vector<double>& packed) {
    SharedRow& s = rows[static_cast<std::size_t>(i)];
    std::size_t at = 0;
    for (std::size_t c = 0; c < s.owners.size(); ++c)
        if (s.owners[c] == peer) {
            std::copy(packed.begin() + static_cast<long>(at), packed.begin() + static_cast<long>(at + width),
                      s.cells.begin() + static_cast<long>(c * width));
            at += static_cast<std::size_t>(width);
        }
}

// The messages of a row between its solver and each other owner, one per
// owner and direction, in the order of the rows on both sides.
void MPISharedRows::Move(bool toSolver) {
    struct Message {
        // Index into rows, not the row number in the grid.
        int row;
        int peer;
        std::vector<double> values;
    };
    std::vector<Message> outgoing, incoming;
    for (int i = 0; i < Count(); ++i) {
        const SharedRow& s = rows[static_cast<std::size_t>(i)];
        const bool solver = s.solver == process;
        std::set<int> peers;
        if (solver) {
            for (const int p : s.owners)
                if (p >= 0 && p != process) peers.insert(p);
        } else {
            peers.insert(s.solver);
        }
        for (const int peer : peers) {
            // The solver sends when giving back, the others when gathering.
            if (solver != toSolver) {
                Message m{i, peer, {}};
                // Whichever way the records go, they belong to the owner that is not the solver:
                // peer on the solver, process elsewhere.
                Pack(i, solver ? peer : process, m.values);
                outgoing.push_back(std::move(m));
            } else {
                Message m{i, peer, {}};
                // The owner table gives the length beforehand, so no size has to be sent.
                m.values.resize(static_cast<std::size_t>(
                                    std::count(s.owners.begin(), s.owners.end(), solver ? peer : process)) *
                                static_cast<std::size_t>(width));
                incoming.push_back(std::move(m));
            }
        }
    }
    if (outgoing.empty() && incoming.empty()) return;
    {
        parallel::Exchange exchange;
        for (Message& m : incoming) exchange.receive(m.values.data(), m.values.size(), m.peer, kSharedRowTag);
        for (Message& m : outgoing) exchange.send(m.values.data(), m.values.size(), m.peer, kSharedRowTag);
        exchange.wait();
    }
    // Must follow wait: before it the received values need not have arrived.
    for (const Message& m : incoming) Unpack(m.row, rows[static_cast<std::size_t>(m.row)].solver == process ? m.peer : process, m.values);
}

void MPISharedRows::Gather() { Move(true); }

void MPISharedRows::GiveBack() { Move(false); }

}  // namespace fluvor
