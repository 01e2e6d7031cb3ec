// A tiny text format for drawings of the in-memory model, used by the test server and benchmarks.
//
// One entity per line, fields separated by tabs; empty lines and lines starting with '#' are skipped:
//   TEXT <handle> <layer> <alignment> <x> <y> <z> <contents>
//   ENTITY <handle> <className> <dxfType> <layer>
// For alignment 0 the point is the insertion point, otherwise the alignment point (the insertion point
// then gets the same value). In contents, "\t", "\n" and "\\" stand for tab, line feed and backslash.
#pragma once

#include "cad/memory/MemoryCad.h"

#include <QString>

namespace cad::fixture {

// Adds the entities of the text to the model; throws CadError naming the line of a malformed entry.
void parse(memory::MemoryModel& model, const QString& text);
// The model's live texts in drawing order, in the same format (other entities are left out).
QString write(const memory::MemoryModel& model);

// File forms of the above; throw CadError when the file cannot be read or written.
void load(memory::MemoryModel& model, const QString& path);
void save(const memory::MemoryModel& model, const QString& path);

} // namespace cad::fixture
