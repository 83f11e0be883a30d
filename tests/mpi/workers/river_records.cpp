// The river storage records between processes: process 0's records reach every
// process whole (doubles and ints), and the withdrawals of all processes are
// summed onto process 0, every other field keeping process 0's value. Each
// process writes "ok" or what it found wrong to river_records_<rank>.txt in the
// directory given as the first argument.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "framework/river_storage_record.h"
#include "parallel/process.h"

namespace {

using fluvor::RiverStorageRecord;

// What process p holds in record s before the broadcast.
RiverStorageRecord Filled(int p, int s) {
    RiverStorageRecord r{};
    for (int t = 0; t < 10; ++t) r.routedFlow[t] = 100.0 * p + s + 0.01 * t;
    r.discharge = 1.5 * s + p;
    r.velocity = 0.25 + p;
    r.area = 10.0 * s + p;
    r.withdrawal = 0.125 * s + p;
    r.meanWithdrawal = 3.0 * s + p;
    r.routingElement = 7 * s + p;
    r.channel = -s - p;
    return r;
}

bool Same(const RiverStorageRecord& a, const RiverStorageRecord& b) {
    for (int t = 0; t < 10; ++t)
        if (a.routedFlow[t] != b.routedFlow[t]) return false;
    return a.discharge == b.discharge && a.velocity == b.velocity && a.area == b.area &&
           a.withdrawal == b.withdrawal && a.meanWithdrawal == b.meanWithdrawal &&
           a.routingElement == b.routingElement && a.channel == b.channel;
}

}  // namespace

int main(int argc, char** argv) {
    fluvor::parallel::init(&argc, &argv);
    if (argc < 2) {
        fluvor::parallel::finalize();
        return 2;
    }
    const int p = fluvor::parallel::rank(), n = fluvor::parallel::size();
    constexpr int kRecords = 5;
    std::ostringstream wrong;
    std::vector<RiverStorageRecord> records;
    for (int s = 0; s < kRecords; ++s) records.push_back(Filled(p, s));
    fluvor::parallel::broadcastRecords(records.data(), records.size(), fluvor::RiverStorageRecordLayout());
    for (int s = 0; s < kRecords; ++s)
        if (!Same(records[s], Filled(0, s))) wrong << "record " << s << " differs from process 0's after the broadcast\n";

    for (int s = 0; s < kRecords; ++s) records[s] = Filled(p, s);
    fluvor::parallel::reduceRecords(records.data(), records.size(), fluvor::RiverStorageRecordLayout(),
                                    &fluvor::SumRiverWithdrawalOp);
    for (int s = 0; s < kRecords; ++s) {
        RiverStorageRecord expected = Filled(p, s);
        if (p == 0) {
            expected.withdrawal = 0;
            for (int q = 0; q < n; ++q) expected.withdrawal += Filled(q, s).withdrawal;
        }
        if (!Same(records[s], expected)) wrong << "record " << s << " after the reduction\n";
    }
    const std::string path = std::string(argv[1]) + "/river_records_" + std::to_string(p) + ".txt";
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(wrong.str().empty() ? "ok\n" : wrong.str().c_str(), f);
        std::fclose(f);
    }
    fluvor::parallel::finalize();
    return 0;
}
