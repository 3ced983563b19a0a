// Statistical timing check of DSTU 4145-2002 signing (fixed-versus-random, Welch's t-test).
//
// Every iteration signs a fresh random 32-octet digest through dstuSign with a nonce taken from one
// of two classes, chosen at random per iteration: class 0 a fixed nonce, class 1 a fresh uniform
// nonce in [1, n-1]. Nonces enter through the routines' test hook; both classes hand over a value
// prepared (in batches) before the clock starts, so the only difference between them is the nonce's value. The
// digest changes in both classes so that the public values r and s vary in both (with a fixed
// digest the fixed class would sign the same r and s every time, and the integer arithmetic on
// those public values would run warm in one class only). The wall time of each call is
// recorded, and Welch's t of the two classes is reported:
//   t_all   over all samples,
//   t_p50   over the samples below the pooled median (drops the machine's noise in the upper tail),
//   t_p90   over the samples below the pooled 90th percentile.
// |t| below 4.5 gives no evidence of a dependence of the signing time on the nonce.
//
// BM_LeakageControlTwinMul runs the same harness on ecMulTwin(e, 0, P, P), the variable-time
// multiplication that verification keeps for public scalars: it shows that the harness sees a
// nonce-dependent time when there is one (expect a large |t| there).
//
// The fixed nonces: "low weight" is 2^(Ln-2) + 1 (as long as a typical nonce, two bits set), "one"
// is 1 (the shortest nonce, all leading bits zero).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "platform/tbigint.h"
#include "pubkey/defaultdstucurvesv3.h"
#include "pubkey/dstu4145routinesv3.h"
#include "pubkey/ecbinarthv3.h"
#include "support/signingseams.h"

namespace {


struct Welch {
    double n[2] = {0, 0}, mean[2] = {0, 0}, m2[2] = {0, 0};
    void add(int cls, double x)
    {
        n[cls] += 1;
        const double d = x - mean[cls];
        mean[cls] += d / n[cls];
        m2[cls] += d * (x - mean[cls]);
    }
    double t() const
    {
        if (n[0] < 2 || n[1] < 2) return 0;
        const double v0 = m2[0] / (n[0] - 1), v1 = m2[1] / (n[1] - 1);
        return (mean[0] - mean[1]) / std::sqrt(v0 / n[0] + v1 / n[1]);
    }
};

double welchBelow(const std::vector<double>& times, const std::vector<int>& classes, double limit)
{
    Welch w;
    for (std::size_t i = 0; i < times.size(); ++i)
        if (times[i] < limit) w.add(classes[i], times[i]);
    return w.t();
}

void runLeakage(benchmark::State& state, bool shortNonce, bool control = false)
{
    const int code = static_cast<int>(state.range(0));
    TECurvebin ec;
    getDstuCurve(code, ec);
    const TBigInt& n = ec.EcOrder;
    const TBigInt d = TBigInt::fromHex("3a5b7c9d1e2f30415263748596a7b8c9dae0f1");
    std::vector<uint8_t> digest(32);

    TBigInt fixed(1);
    if (!shortNonce) {
        fixed.setZero();
        fixed.setBit(n.bitLength() - 2);
        fixed.addSmall(1);
    }
    std::mt19937_64 gen(0x7E57);
    std::uniform_int_distribution<int> coin(0, 1);
    TGivenNonces source(fixed);

    std::vector<double> times;
    std::vector<int> classes;
    times.reserve(static_cast<std::size_t>(state.max_iterations));
    classes.reserve(static_cast<std::size_t>(state.max_iterations));
    std::vector<uint8_t> signature;
    // Inputs are prepared in batches before they are timed, so that drawing a random nonce (which
    // touches the generator's memory) does not happen just before the calls of one class only.
    constexpr std::size_t kBatch = 1000;
    std::vector<int> batchClass(kBatch);
    std::vector<TBigInt> batchNonce(kBatch);
    std::vector<std::vector<uint8_t>> batchDigest(kBatch, digest);
    std::size_t next = kBatch;
    for (auto _ : state) {
        if (next == kBatch) {
            state.PauseTiming();
            for (std::size_t i = 0; i < kBatch; ++i) {
                batchClass[i] = coin(gen);
                for (auto& o : batchDigest[i]) o = static_cast<uint8_t>(gen());
                batchNonce[i] = batchClass[i] == 0 ? fixed : TBigInt::randomBelow(n - TBigInt(1)) + TBigInt(1);
            }
            next = 0;
            state.ResumeTiming();
        }
        source.set(batchNonce[next]);
        const auto t0 = std::chrono::steady_clock::now();
        const int ld = control ? static_cast<int>(ecMulTwin(ec, batchNonce[next], TBigInt(), ec.BasePoint, ec.BasePoint).x.w[0])
                               : TSigningSeams::dstuSignWith(ec, batchDigest[next], 0, d, source, signature);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ld);
        times.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        classes.push_back(batchClass[next]);
        ++next;
    }

    std::vector<double> sorted(times);
    std::sort(sorted.begin(), sorted.end());
    const double p50 = sorted[sorted.size() / 2];
    const double p90 = sorted[sorted.size() * 9 / 10];
    state.counters["t_all"] = welchBelow(times, classes, sorted.back() + 1);
    state.counters["t_p50"] = welchBelow(times, classes, p50);
    state.counters["t_p90"] = welchBelow(times, classes, p90);
    state.counters["samples"] = static_cast<double>(times.size());
    state.counters["median_us"] = p50 / 1000;
}

void BM_DstuSignLeakageLowWeight(benchmark::State& state) { runLeakage(state, false); }
void BM_DstuSignLeakageOne(benchmark::State& state) { runLeakage(state, true); }
void BM_LeakageControlTwinMul(benchmark::State& state) { runLeakage(state, false, true); }

BENCHMARK(BM_DstuSignLeakageLowWeight)->Arg(0)->ArgName("curve")->Iterations(200000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DstuSignLeakageOne)->Arg(0)->ArgName("curve")->Iterations(200000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LeakageControlTwinMul)->Arg(0)->ArgName("curve")->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DstuSignLeakageLowWeight)->Arg(9)->ArgName("curve")->Iterations(100000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
