// Shared by the benchmarks that print a summary table: a console reporter
// that shows every run as usual and keeps each benchmark's processor time per
// iteration, so that with --benchmark_repetitions the summary takes the
// median of the repetitions.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace bench {

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const auto& run : reports) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const std::string name = run.run_name.function_name;
            auto& samples = ns_[name];
            if (samples.empty()) order_.push_back(name);
            samples.push_back(run.cpu_accumulated_time * 1e9 / static_cast<double>(run.iterations));
        }
    }

    // The median processor nanoseconds per iteration; 0 when it did not run.
    double Ns(const std::string& name) const {
        const auto it = ns_.find(name);
        if (it == ns_.end()) return 0.0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    // The benchmarks in the order they first ran.
    const std::vector<std::string>& Order() const { return order_; }

private:
    std::map<std::string, std::vector<double>> ns_;
    std::vector<std::string> order_;
};

}  // namespace bench
