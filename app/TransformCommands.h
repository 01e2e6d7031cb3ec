// The testable cores of the main window's text commands.
#pragma once

#include "transform/LineCommands.h"

class QAction;
class TZeltoMainForm;

// The table conversion that belongs to an item of "その他のすべてを変換" (N23, N24, N091, N092, N094,
// N093, AZ1, AZ2, N27, N26), or nullptr for any other action.
xform::LineConversion tableConversionFor(const TZeltoMainForm& form, const QAction* item);

// What N23Click does for the clicked item: nothing while a long command runs or for an unknown item;
// otherwise the long-operation protocol, the undo snapshot (also for an empty editor) and the
// conversion of every line, stoppable after each.
void runTableConversion(TZeltoMainForm& form, const QAction* item);
