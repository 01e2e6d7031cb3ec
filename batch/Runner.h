// Runs a job over many drawings on several threads, handing the outcomes back in the drawings' order.
#pragma once

#include "batch/FileJob.h"

#include <QString>

#include <functional>
#include <vector>

namespace batch {

struct RunItem {
    QString path;
    const ListedFile* listed = nullptr; // apply: the listing's part for the drawing
};

// Counts over a run so far.
struct RunTotals {
    int files = 0;        // drawings done
    int failed = 0;       // drawings left as they were because of an error
    int changedFiles = 0; // drawings saved (or, in a dry run, that would be)
    int texts = 0;        // texts selected
    int textsChanged = 0;
    int textsErased = 0;
    qint64 bytes = 0; // bytes of the drawings read
};

// Runs job on every item with up to `threads` drawings at a time; the saves of changed drawings are
// committed beside them, a few at once. deliver(i, outcome) is called on the calling thread for each
// item in order, its save committed; progress(totals, seconds) every tenth of a second or so while the
// run goes on, and once at its end. Only a few outcomes are held at once, however many items there
// are: a thread takes a new drawing only while fewer than 2 × threads + the saves that may be in
// commit wait to be delivered.
RunTotals runAll(const Job& job, const std::vector<RunItem>& items, int threads,
                 const std::function<void(std::size_t, const FileOutcome&)>& deliver,
                 const std::function<void(const RunTotals&, double)>& progress = {});

} // namespace batch
