// The in-memory drawing (cad::memory::MemoryModel: the tests' CAD and the LibreCAD plugin's mirror) on a
// drawing of 300,000 entities, filled fast: lines, circles and arcs on a few layers added by key and shared
// numbers, and one text in ten. Then the erase of every text through the automation interface (a
// write-back that erases many texts).
//
// Run: bin/bench_model. Counters: "ns_per_entity" (the fill's time over its entities),
// "bytes_per_entity" (the heap the filled model holds, from mallinfo2, over its entities),
// "bytes_per_other" and "bytes_per_text" (the same for a drawing of other entities only and of texts
// only), "ns_per_erase" (per text).
#include "cad/memory/MemoryCad.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int kEntities = 300'000;

// Heap in use: small blocks and the mapped large ones.
double heapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd);
}

// One text every `textEvery` entities (0: none); handles count upward from 0x10000 as a writer's do.
void fill(cad::memory::MemoryModel& model, int count, int textEvery) {
    model.reserve(count);
    const QString kinds[][2] = {
        {QStringLiteral("AcDbLine"), QStringLiteral("LINE")},
        {QStringLiteral("AcDbCircle"), QStringLiteral("CIRCLE")},
        {QStringLiteral("AcDbArc"), QStringLiteral("ARC")},
    };
    const QString layers[] = {QStringLiteral("0"), QStringLiteral("WALL"), QStringLiteral("FURN"),
                              QStringLiteral("NOTE")};
    quint32 kindNumbers[3], layerNumbers[4];
    for (int k = 0; k < 3; ++k)
        kindNumbers[k] = model.kindNumber(kinds[k][0], kinds[k][1]);
    for (int l = 0; l < 4; ++l)
        layerNumbers[l] = model.layerNumber(layers[l]);
    for (int i = 0; i < count; ++i) {
        const quint64 key = 0x10000 + quint64(i);
        if (textEvery && i % textEvery == 0) {
            cad::memory::TextState t;
            t.handle = QString::number(key, 16).toUpper();
            t.layer = layers[3];
            t.contents = QStringLiteral("Room %1").arg(i);
            t.insertion = t.alignmentPoint = {double(i % 1000), double(i / 1000), 0};
            model.addText(t);
        } else {
            model.addEntity(key, kindNumbers[i % 3], layerNumbers[i % 4]);
        }
    }
}

void fillFigures(benchmark::State& state, int textEvery, const char* bytesCounter) {
    double seconds = 0, bytes = 0;
    for (auto _ : state) {
        const double before = heapBytes();
        auto model = std::make_unique<cad::memory::MemoryModel>();
        const auto t0 = std::chrono::steady_clock::now();
        fill(*model, kEntities, textEvery);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        seconds += s;
        bytes = heapBytes() - before;
    }
    state.counters["ns_per_entity"] = seconds * 1e9 / double(kEntities * state.iterations());
    state.counters[bytesCounter] = bytes / kEntities;
}

void BM_FillMixed(benchmark::State& state) {
    fillFigures(state, 10, "bytes_per_entity");
}

void BM_FillOthersOnly(benchmark::State& state) {
    fillFigures(state, 0, "bytes_per_other");
}

void BM_FillTextsOnly(benchmark::State& state) {
    fillFigures(state, 1, "bytes_per_text");
}

void BM_EraseEveryText(benchmark::State& state) {
    for (auto _ : state) {
        cad::memory::MemoryModel model;
        fill(model, kEntities, 10);
        const auto drawing = model.application()->ActiveDrawing();
        QStringList texts;
        for (int i = 0; i < kEntities; i += 10)
            texts << QString::number(0x10000 + i, 16).toUpper();
        const auto t0 = std::chrono::steady_clock::now();
        for (const QString& h : texts)
            drawing->ObjectByHandle(h)->QueryText()->Erase();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        state.counters["ns_per_erase"] =
            std::chrono::duration<double, std::nano>(t1 - t0).count() / texts.size();
        if (model.handles().size() != kEntities - texts.size())
            state.SkipWithError("a text was not erased");
    }
}

} // namespace

BENCHMARK(BM_FillMixed)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_FillOthersOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_FillTextsOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_EraseEveryText)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

BENCHMARK_MAIN();
