// The parallel run: worker threads take the drawings in order, the calling thread delivers outcomes.
#include "batch/Runner.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace batch {

namespace {

// Saves wait on the disk, not on a processor: this many are committed at once beside the workers, so
// that the disk's waits overlap with each other (a file system's journal takes many in one commit)
// and with the work on the next drawings.
constexpr std::size_t kCommitters = 8;

} // namespace

RunTotals runAll(const Job& job, const std::vector<RunItem>& items, int threads,
                 const std::function<void(std::size_t, const FileOutcome&)>& deliver,
                 const std::function<void(const RunTotals&, double)>& progress) {
    const std::size_t n = items.size();
    // The outcomes held at once: those of drawings in work or waiting to be delivered, and of saves in
    // commit (which hold no drawing).
    const std::size_t window = std::size_t(std::max(threads, 1)) * 2 + kCommitters;
    std::mutex mutex;
    std::condition_variable taken;     // a worker may take the next drawing
    std::condition_variable delivered; // an outcome is ready
    std::condition_variable toCommit;  // a save waits for its commit, or the workers are done
    std::vector<std::optional<FileOutcome>> outcomes(n);
    std::deque<std::pair<std::size_t, FileOutcome>> commits;
    std::size_t next = 0, done = 0;
    int working = int(std::min<std::size_t>(std::size_t(std::max(threads, 1)), n)); // workers not yet done

    const auto ready = [&](std::size_t i, FileOutcome outcome) {
        {
            std::lock_guard lock(mutex);
            outcomes[i] = std::move(outcome);
        }
        delivered.notify_one();
    };
    const auto work = [&] {
        for (;;) {
            std::size_t i;
            {
                std::unique_lock lock(mutex);
                taken.wait(lock, [&] { return next >= n || next < done + window; });
                if (next >= n) {
                    if (--working == 0)
                        toCommit.notify_all();
                    return;
                }
                i = next++;
            }
            FileOutcome outcome = runFile(job, items[i].path, items[i].listed);
            if (!outcome.save) {
                ready(i, std::move(outcome));
                continue;
            }
            {
                std::lock_guard lock(mutex);
                commits.emplace_back(i, std::move(outcome));
            }
            toCommit.notify_one();
        }
    };
    const auto commit = [&] {
        for (;;) {
            std::optional<std::pair<std::size_t, FileOutcome>> item;
            {
                std::unique_lock lock(mutex);
                toCommit.wait(lock, [&] { return !commits.empty() || working == 0; });
                if (commits.empty())
                    return;
                item = std::move(commits.front());
                commits.pop_front();
            }
            commitSave(item->second);
            ready(item->first, std::move(item->second));
        }
    };
    std::vector<std::thread> workers;
    const bool saves = job.command != Command::List && !job.dryRun;
    for (std::size_t t = 0; saves && t < std::min(kCommitters, n); ++t)
        workers.emplace_back(commit);
    for (int t = 0, workerCount = working; t < workerCount; ++t)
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
