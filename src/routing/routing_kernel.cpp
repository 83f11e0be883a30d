// One routing step of an element. Each channel delays its input by the travel
// time of its table row (a translation through a flow array per sub-channel)
// and passes what leaves the array through two linear storages, the main
// channel and the flood plain. Water that a faster wave overtakes, and the gap
// a slower wave leaves behind, are booked on the sub-channel's balance storage,
// so no water is made or lost by a changing travel time.
#include <algorithm>
#include <cmath>

#include "framework/abfrel_record.h"
#include "framework/river_storage_record.h"
#include "framework/time_series_table.h"
#include "framework/tracer_settings.h"
#include "framework/zone_sum.h"
#include "routing/river_withdrawal.h"
#include "routing/routingclass.h"

namespace fluvor {

namespace {

// The irrigation record's words: 1 the withdrawal of the step, 3 the size of
// the area it refers to.
double IrrigationWord(ZoneSum* records, int i, int word) { return reinterpret_cast<double*>(&records[i])[word]; }

}  // namespace

void routingclass::BindFlowArrays(double** stepFlows, double*** subIntervalInputs, double*** flowArrays,
                                  double** window, int* columns) {
    S = stepFlows;
    I = subIntervalInputs;
    F = flowArrays;
    observedWindow = window;
    observedColumn = columns;
    for (int z = 1; z <= nZL; ++z) {
        const int k = nOL + nSUM + z;
        S[0][nSub + inflowNumber[static_cast<std::size_t>(z)]] =
            DischargeToMm(inflowValue[0][static_cast<std::size_t>(z)], catchmentArea[static_cast<std::size_t>(k)],
                          timeStepMinutes);
    }
    flowStore.clear();
    for (int k = 1; k <= ChannelCount(); ++k) {
        const std::size_t size = static_cast<std::size_t>(a + 1 + tables[static_cast<std::size_t>(k)].nstore);
        for (const int i : ChannelIndices(k)) {
            for (int t = 0; t <= nt; ++t) {
                flowStore.emplace_back(size, 0.0);
                auto& array = flowStore.back();
                double value = S[t][i];
                // A gauge without a value keeps the simulated input, as in
                // the steps.
                if (t == 0 && ObservedInput(i, value) && routingMode == 2) {
                    const double* f = abfrel->areaFactors;
                    value = DischargeToMm(value, f[0] * f[i] / abfrel->areaDivisors[i], timeStepMinutes);
                }
                std::fill(array.begin() + 1, array.end(), value);
                F[t][i] = array.data();
            }
        }
    }
}

bool routingclass::ObservedInput(int idx, double& value) const {
    if ((routingMode != 1 && routingMode != 2) || idx > nSub || observedWindow == nullptr ||
        observedColumn == nullptr || observedColumn[idx] == 0)
        return false;
    const double obs = observedWindow[10][observedColumn[idx]];
    // A gauge file marks a missing record with -9999 or less, and the rows
    // past its end hold that mark: neither is a discharge, whatever no-data
    // value the run's grids carry (-99999 or -3.4e38 would let it through).
    if (!(obs > nodataValue) || !(obs > TimeSeriesTable::missingValue)) return false;
    value = obs;
    return true;
}

void routingclass::InitSubChannels() {
    for (int k = 1; k <= ChannelCount(); ++k) {
        wqtab& w = tables[static_cast<std::size_t>(k)];
        const int i = k > nOL + nSUM ? nSub + tributaryCode[static_cast<std::size_t>(k)]
                                     : IndexOf(tributaryCode[static_cast<std::size_t>(k)]);
        const int row = GetTableRow(k, S[0][i]);
        const int L = w.maxDelta + a;
        for (int j = 1; j <= static_cast<int>(w.nsub); ++j) {
            const auto J = static_cast<std::size_t>(j);
            for (int s = 1; s <= a; ++s) {
                w.Qaus[J][static_cast<std::size_t>(s)] = S[0][i];
                for (int t = 1; t <= nt; ++t)
                    w.Caus[static_cast<std::size_t>(t)][J][static_cast<std::size_t>(s)] = S[t][i];
            }
            w.qvzuq[J] = 0;
            w.ptr[J] = (j - 1) * L + a + w.delta[static_cast<std::size_t>(row)];
        }
    }
}

void routingclass::RouteSubChannel(int k, int j, int i) {
    wqtab& w = tables[static_cast<std::size_t>(k)];
    const auto J = static_cast<std::size_t>(j);
    double* W0 = work[0].data();
    const int L = w.maxDelta + a;
    const int row = TableRowNear(k, MaxOfSubIntervals(W0), w.rowHint[2 * J]);
    const int delta = w.delta[static_cast<std::size_t>(row)];

    // Decay over the travel time of the sub-channel, taken once by the water
    // that enters it.
    for (int t = 1; t <= nt; ++t) {
        const double h = tracers != nullptr ? tracers[t].halfTime : -9999;
        decayFactor[static_cast<std::size_t>(t)] =
            h > 0 ? std::exp(-(delta * timeStepMinutes / a / 60 / 24) / (h * 1.442695041111)) : 1.0;
    }
    const int pEnd = a + 1 + (j - 1) * L + delta;
    const int p = w.ptr[J];
    double* F0 = F[0][i];

    // A slower wave leaves a gap behind the water still in the channel: fill
    // it with the smaller of the last value and the new first one, paid from
    // the balance storage.
    if (p + 1 < pEnd) {
        const bool fromArray = F0[p] < W0[1];
        const double g = fromArray ? F0[p] : W0[1];
        for (int q = p + 1; q <= pEnd - 1; ++q) {
            F0[q] = g;
            for (int t = 1; t <= nt; ++t)
                F[t][i][q] = fromArray ? F[t][i][p] : work[static_cast<std::size_t>(t)][1] * decayFactor[static_cast<std::size_t>(t)];
        }
        w.stor[0][J] -= (pEnd - p - 1) * g;
    }
    // A faster wave overtakes water still in the channel: every value it
    // replaces, and any beyond its new end, goes whole to the balance storage.
    const auto bookOvertaken = [&](int q) {
        const double m = F0[q];
        for (int t = 1; t <= nt; ++t)
            w.stor[static_cast<std::size_t>(t)][J] = MixConcentration(w.stor[static_cast<std::size_t>(t)][J],
                                                                      F[t][i][q], w.stor[0][J], m);
        w.stor[0][J] += m;
    };
    for (int s = 1; s <= a; ++s) {
        const int q = pEnd + s - 1;
        if (q <= p) bookOvertaken(q);
        F0[q] = W0[s];
        for (int t = 1; t <= nt; ++t)
            F[t][i][q] = work[static_cast<std::size_t>(t)][static_cast<std::size_t>(s)] *
                         decayFactor[static_cast<std::size_t>(t)];
    }
    for (int q = pEnd + a; q <= p; ++q) {
        bookOvertaken(q);
        F0[q] = 0;
    }

    // Advance by one step.
    const int first = (j - 1) * L + 1;
    for (int t = 0; t <= nt; ++t) {
        double* array = F[t][i];
        std::copy(array + first + a, array + j * L + a + 1, array + first);
    }
    w.ptr[J] = pEnd - 1;
    // Behind the newest value a segment holds no water: clear what the
    // shift left there, so the stored flow arrays show the water in the
    // channel as it is.
    const int segmentEnd = j == static_cast<int>(w.nsub) ? j * L + a : j * L;
    for (int t = 0; t <= nt; ++t) std::fill(F[t][i] + pEnd, F[t][i] + segmentEnd + 1, 0.0);

    // The balance storage goes on with the water released in this step: what
    // overtaken water left there joins it, what a filled gap borrowed is
    // paid back from it, never more than it holds. The flow array keeps the
    // released values as they were: the pointers of a restart are found
    // from them.
    const double owed = w.stor[0][J];
    double releasedWater = 0;
    for (int s = 1; s <= a; ++s) releasedWater += F0[first + s - 1];
    const double paid = owed >= 0 ? owed : std::max(owed, -std::max(0.0, releasedWater));
    const auto payment = [&](int s) {
        if (paid == 0) return 0.0;
        if (owed > 0) return paid / a;
        return releasedWater > 0 ? paid * F0[first + s - 1] / releasedWater : 0.0;
    };
    w.stor[0][J] -= paid;

    // Retention of what leaves the translation, split between main channel and
    // flood plain by the flood-plain share of the released discharge.
    double released = F0[first] + payment(1);
    for (int s = 2; s <= a; ++s) released = std::max(released, F0[first + s - 1] + payment(s));
    const int row2 = TableRowNear(k, released, w.rowHint[2 * J + 1]);
    const double f = w.qf[static_cast<std::size_t>(row2)];
    const double fp = w.qvzuq[J];
    const double rmk = rm[static_cast<std::size_t>(k)];
    const double rfk = rf[static_cast<std::size_t>(k)];
    double* Qaus = w.Qaus[J].data();
    // Main channel and flood plain are linear storages side by side: with the
    // shares f of this step, out = A(f) x + B(fp) y, A(f) + B(f) = 1, and the
    // reach holds B(f) / A(f) times its outflow. When the share changes, that
    // water must go on to the outlet rather than vanish (or appear): the
    // previous outflow's part is scaled by A(f) / A(fp), which keeps the
    // volume and leaves the response unchanged while the shares stay.
    const double inputShare = (1 - rmk) * (1 - f) + (1 - rfk) * f;
    const double previousInputShare = (1 - rmk) * (1 - fp) + (1 - rfk) * fp;
    const double carried = (rmk * (1 - fp) + rfk * fp) *
                           (previousInputShare > 0 ? inputShare / previousInputShare : 1.0);
    // So the step releases A(f) of the water held, B(fp) / A(fp) y, and the
    // water entering, x, together, and keeps the rest: the solutes mix into
    // that water, leave with it at its concentration and stay with what it
    // keeps (a storage that holds everything, A(fp) = 0, keeps its own).
    const double heldPerOutflow = previousInputShare > 0 ? (1 - previousInputShare) / previousInputShare : 0.0;
    for (int s = 1; s <= a; ++s) {
        const auto S1 = static_cast<std::size_t>(s);
        const double share = payment(s);
        const double x = F0[first + s - 1] + share;
        const double y = Qaus[s];
        const double out = inputShare * x + carried * y;
        W0[s] = out;
        Qaus[s] = out;
        for (int t = 1; t <= nt; ++t) {
            const auto T = static_cast<std::size_t>(t);
            const double entering = share > 0 ? MixConcentration(F[t][i][first + s - 1], w.stor[T][J],
                                                                 F0[first + s - 1], share)
                                              : F[t][i][first + s - 1];
            double& held = w.Caus[T][J][S1];
            if (previousInputShare > 0) held = MixConcentration(held, entering, heldPerOutflow * y, x);
            work[T][S1] = held;
        }
    }
    w.qvzuq[J] = f;
}

void routingclass::TakeOutletIrrigation(double share, double amount) {
    const int o = ownIndex;
    const double* f = abfrel->areaFactors;
    const auto N = static_cast<std::size_t>(nt) + 1;
    irrigationDebtSolute.resize(N, 0.0);
    // The land took this step's water at the concentrations the outlet
    // offered with it the step before; what it took beyond the outlet's water
    // in earlier steps is still owed. The outlet gives all of it while it
    // holds enough water; what it does not hold stays owed, with its solute,
    // so no water or solute is made. The offer for the next step is the
    // water before the withdrawal less what stays owed.
    const double e = share / f[o] * amount * areaDivisor;
    const double owed = e + irrigationDebt;
    const bool offer = !IrrigationTaken(o);
    MarkIrrigationTaken(o);
    const double before = S[0][o];
    std::vector<double> owedConcentration(N, 0.0);
    for (int t = 1; t <= nt; ++t) {
        const auto T = static_cast<std::size_t>(t);
        owedConcentration[T] = irrigationDebt == 0 ? maxirrig[t][o]
                                                   : (e * maxirrig[t][o] + irrigationDebtSolute[T]) / owed;
        if (offer) maxirrig[t][o] = S[t][o];
    }
    bool enough = S[0][o] >= owed;
    for (int s = 1; s <= a; ++s) enough = enough && I[0][s][o] >= owed;
    if (enough) {
        // Water the outlet does not hold beyond what it gives carries no
        // solute.
        const auto after = [&](double water, double c, double withdrawnConcentration) {
            return water > owed ? ConcentrationAfterWithdrawal(water, c, owed, withdrawnConcentration) : 0.0;
        };
        for (int t = 1; t <= nt; ++t) {
            const double c = owedConcentration[static_cast<std::size_t>(t)];
            for (int s = 1; s <= a; ++s) I[t][s][o] = after(I[0][s][o], I[t][s][o], c);
            S[t][o] = after(S[0][o], S[t][o], c);
        }
        for (int s = 1; s <= a; ++s) I[0][s][o] -= owed;
        S[0][o] = std::max(0.0, S[0][o] - owed);
        irrigationDebt = 0;
        std::fill(irrigationDebtSolute.begin(), irrigationDebtSolute.end(), 0.0);
    } else {
        // A sub-interval that holds no more than is owed gives all its water
        // and solute; the step gives the mean of what its sub-intervals gave.
        double left = 0;
        std::vector<double> given(N, 0.0);
        for (int s = 1; s <= a; ++s) {
            double& water = I[0][s][o];
            const bool all = water <= owed;
            for (int t = 1; t <= nt; ++t) {
                const auto T = static_cast<std::size_t>(t);
                given[T] += all ? water * I[t][s][o] : owed * owedConcentration[T];
                I[t][s][o] = all ? 0.0 : ConcentrationAfterWithdrawal(water, I[t][s][o], owed, owedConcentration[T]);
            }
            water = all ? 0.0 : water - owed;
            left += water;
        }
        left /= a;
        for (int t = 1; t <= nt; ++t) {
            const auto T = static_cast<std::size_t>(t);
            S[t][o] = left > 0 ? std::max(0.0, (before * S[t][o] - given[T] / a) / left) : 0.0;
            irrigationDebtSolute[T] = owed * owedConcentration[T] - given[T] / a;
        }
        irrigationDebt = owed - (before - left);
        S[0][o] = left;
    }
    if (offer) maxirrig[0][o] = f[o] / share * std::max(0.0, before - irrigationDebt) / areaDivisor;
}

void routingclass::Route(long year, long month, long day, long hour, long minute) {
    const int o = ownIndex;
    const double* f = abfrel->areaFactors;
    const double* div = abfrel->areaDivisors;
    // The initial passes (year 0) repeat the start date to fill the channels:
    // they take no water out of the rivers.
    const bool withdraw = month > 0 && year > 0;

    // 1. Irrigation water taken from the tributaries, once per step each.
    if (irrigationRecords != nullptr && withdraw && maxirrig != nullptr) {
        for (int k = 1; k <= nOL + nSUM; ++k)
            for (const int i : ChannelIndices(k)) {
                if (IrrigationTaken(i)) continue;
                MarkIrrigationTaken(i);
                const double amount = IrrigationWord(irrigationRecords, i, 1);
                // The land took this step's water at the concentrations the
                // river offered with it the step before: that solute leaves
                // the channel with it. The offer for the next step is made
                // from the water before the withdrawal.
                for (int t = 1; t <= nt; ++t) {
                    const double offered = maxirrig[t][i];
                    maxirrig[t][i] = I[t][1][i];
                    for (int s = 1; s <= a; ++s)
                        I[t][s][i] = ConcentrationAfterWithdrawal(I[0][s][i], I[t][s][i], amount, offered);
                }
                maxirrig[0][i] = I[0][1][i];
                for (int s = 1; s <= a; ++s) I[0][s][i] -= amount;
            }
    }

    // 2. The own runoff.
    for (int s = 1; s <= a; ++s) {
        outlet[0][static_cast<std::size_t>(s)] = I[0][s][o] * areaShare[0];
        for (int t = 1; t <= nt; ++t) outlet[static_cast<std::size_t>(t)][static_cast<std::size_t>(s)] = I[t][s][o];
    }

    // 3. The channels.
    for (int k = 1; k <= ChannelCount(); ++k) {
        const auto K = static_cast<std::size_t>(k);
        const bool tributary = k <= nOL + nSUM;
        const bool summed = k > nOL && tributary;
        const int z = k - nOL - nSUM;
        const int i = tributary ? IndexOf(tributaryCode[K]) : nSub + tributaryCode[K];
        const std::vector<int>& indices = ChannelIndices(k);

        if (tributary && withdraw && riverRecords != nullptr) {
            for (const int idx : indices) {
                RiverStorageRecord& r = riverRecords[idx];
                r.withdrawal = DischargeToMm(r.withdrawal, r.area, timeStepMinutes);
                for (int s = 1; s <= a; ++s) {
                    // The cells took the water at the concentration the record
                    // showed them: that solute leaves the river with it.
                    for (int t = 1; t <= nt && t < 10; ++t)
                        I[t][s][idx] = ConcentrationAfterWithdrawal(I[0][s][idx], I[t][s][idx], r.withdrawal,
                                                                    r.routedFlow[t]);
                    I[0][s][idx] -= r.withdrawal;
                }
            }
        }
        // Area of the summed tributaries per sub-interval, for the outlet.
        double summedArea = 0;
        if (summed) {
            for (int s = 1; s <= a; ++s) {
                double A = 0, M = 0;
                for (int t = 1; t <= nt; ++t) work[static_cast<std::size_t>(t)][0] = 0;
                for (const int idx : indices) {
                    const double weight = f[idx] / div[idx];
                    double v = I[0][s][idx];
                    double obs = 0;
                    if (ObservedInput(idx, obs))
                        v = routingMode == 2 ? DischargeToMm(obs, weight * f[0], timeStepMinutes) : obs;
                    A += weight;
                    M += v * weight;
                    for (int t = 1; t <= nt; ++t) work[static_cast<std::size_t>(t)][0] += v * weight * I[t][s][idx];
                }
                I[0][s][i] = A > 0 ? M / A : 0.0;
                // Dry tributaries carry no solute.
                for (int t = 1; t <= nt; ++t) I[t][s][i] = M != 0 ? work[static_cast<std::size_t>(t)][0] / M : 0.0;
                summedArea = A;
            }
        }
        if (!tributary && inflowMode[static_cast<std::size_t>(z)] == 3) {
            for (int s = 1; s <= a; ++s) I[0][s][i] = DischargeToMm(I[0][s][i], catchmentArea[K], timeStepMinutes);
            for (int t = 0; t <= nt; ++t) S[t][i] = I[t][1][i];
        }
        for (int t = 0; t <= nt; ++t)
            for (int s = 1; s <= a; ++s) work[static_cast<std::size_t>(t)][static_cast<std::size_t>(s)] = I[t][s][i];
        double obs = 0;
        if (k <= nOL && ObservedInput(i, obs)) {
            const double v = routingMode == 2 ? DischargeToMm(obs, catchmentArea[K], timeStepMinutes) : obs;
            for (int s = 1; s <= a; ++s) work[0][static_cast<std::size_t>(s)] = v;
        }

        const bool bypass = connectionMap != nullptr && tributary && [&] {
            const auto it = connectionMap->find(tributaryCode[K]);
            return it != connectionMap->end() && it->second != 0;
        }();
        if (bypass) {
            for (int t = 0; t <= nt; ++t)
                for (int s = 1; s <= a; ++s) F[t][i][s] = I[t][s][i];
        } else {
            for (int j = static_cast<int>(tables[K].nsub); j >= 1; --j) RouteSubChannel(k, j, i);
        }

        for (int s = 1; s <= a; ++s) {
            const double w0 = work[0][static_cast<std::size_t>(s)];
            double C;
            if (k <= nOL)
                C = w0 * areaShare[K] / div[i];
            else if (summed)
                C = w0 * areaDivisor / f[o] * summedArea;
            else
                C = w0 * catchmentArea[K] / area * areaDivisor;
            auto& O0 = outlet[0][static_cast<std::size_t>(s)];
            for (int t = 1; t <= nt; ++t) {
                auto& Ot = outlet[static_cast<std::size_t>(t)][static_cast<std::size_t>(s)];
                Ot = MixConcentration(Ot, work[static_cast<std::size_t>(t)][static_cast<std::size_t>(s)], O0, C);
            }
            O0 += C;
        }
    }

    // 4. The step value of the own sub-basin.
    for (int t = 0; t <= nt; ++t) outlet[static_cast<std::size_t>(t)][0] = 0;
    for (int s = 1; s <= a; ++s) {
        for (int t = 0; t <= nt; ++t) I[t][s][o] = outlet[static_cast<std::size_t>(t)][static_cast<std::size_t>(s)];
        outlet[0][0] += outlet[0][static_cast<std::size_t>(s)];
    }
    if (outlet[0][0] > 0)
        for (int t = 1; t <= nt; ++t)
            for (int s = 1; s <= a; ++s)
                outlet[static_cast<std::size_t>(t)][0] += outlet[0][static_cast<std::size_t>(s)] / outlet[0][0] *
                                                          outlet[static_cast<std::size_t>(t)][static_cast<std::size_t>(s)];
    S[0][o] = outlet[0][0] / a;
    for (int t = 1; t <= nt; ++t) S[t][o] = outlet[static_cast<std::size_t>(t)][0];

    // 5. Irrigation water taken at the outlet.
    if (irrigationRecords != nullptr && withdraw && maxirrig != nullptr) {
        const double share = IrrigationWord(irrigationRecords, o, 3);
        if (share > 0 && f[o] > 0) TakeOutletIrrigation(share, IrrigationWord(irrigationRecords, o, 1));
    }
    // 6. Abstractions at the outlet; with reservoirs they share the water of
    // the last one, which gives it up in its balance, not the outlet.
    if (nSP < 1)
        RouteAbstractions(year, month, day, hour, minute, S[0][o], nullptr, true);
    else
        RouteAbstractions(year, month, day, hour, minute, ReservoirAvailable(withdraw),
                          reservoirs[static_cast<std::size_t>(nSP)]->storage.data(), false);
    // 7. Reservoirs in series at the outlet.
    RouteReservoirs(year, month, day, hour, minute);
}

}  // namespace fluvor
