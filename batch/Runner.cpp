// The parallel run: worker threads take the drawings in order, the calling thread delivers outcomes.
#include "batch/Runner.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace batch {

RunTotals runAll(const Job& job, const std::vector<RunItem>& items, int threads,
                 const std::function<void(std::size_t, const FileOutcome&)>& deliver,
                 const std::function<void(const RunTotals&, double)>& progress) {
    const std::size_t n = items.size();
    const std::size_t window = std::size_t(std::max(threads, 1)) * 2;
    std::mutex mutex;
    std::condition_variable taken;     // a worker may take the next drawing
    std::condition_variable delivered; // an outcome is ready
    std::vector<std::optional<FileOutcome>> outcomes(n);
    std::size_t next = 0, done = 0;

    const auto work = [&] {
        for (;;) {
            std::size_t i;
            {
                std::unique_lock lock(mutex);
                taken.wait(lock, [&] { return next >= n || next < done + window; });
                if (next >= n)
                    return;
                i = next++;
            }
            FileOutcome outcome = runFile(job, items[i].path, items[i].listed);
            {
                std::lock_guard lock(mutex);
                outcomes[i] = std::move(outcome);
            }
            delivered.notify_one();
        }
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < std::max(threads, 1) && std::size_t(t) < n; ++t)
        workers.emplace_back(work);

    RunTotals totals;
    QElapsedTimer clock;
    clock.start();
    qint64 shown = -1; // when progress was last called, in ms
    while (done < n) {
        std::optional<FileOutcome> outcome;
        {
            std::unique_lock lock(mutex);
            delivered.wait_for(lock, std::chrono::milliseconds(100),
                               [&] { return outcomes[done].has_value(); });
            if (outcomes[done])
                outcome = std::exchange(outcomes[done], std::nullopt);
        }
        if (outcome) {
            deliver(done, *outcome);
            ++totals.files;
            totals.bytes += outcome->bytesRead;
            totals.texts += outcome->texts;
            totals.textsChanged += outcome->textsChanged;
            totals.textsErased += outcome->textsErased;
            if (outcome->error)
                ++totals.failed;
            else if (outcome->textsChanged + outcome->textsErased > 0)
                ++totals.changedFiles;
            {
                std::lock_guard lock(mutex);
                ++done;
            }
            taken.notify_all();
        }
        if (progress && (clock.elapsed() - shown >= 100 || done == n)) {
            shown = clock.elapsed();
            progress(totals, double(clock.nsecsElapsed()) / 1e9);
        }
    }
    for (std::thread& w : workers)
        w.join();
    return totals;
}

} // namespace batch
