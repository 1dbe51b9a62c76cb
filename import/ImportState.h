#pragma once

#include <QString>

// What file import carries over from one file to the next for the whole life of the process:
// the latest board or session id seen in a line without a host, and the numbers given to
// records that carry no sequence tag. None of it is ever reset.
//
// One reader at a time: the main window runs one FileReader at a time, and only that reader's
// thread reads and writes this state, so it has no lock. Code that would run two readers at
// once must give each its own ImportState (the converters take it by reference) or add one.
struct ImportState
{
    QString lastBoardId; // six hexadecimal digits, or empty
    int tagSequence = 0; // last number given to a tag line without "[S="
    int webSequence = 1; // next number given to a legacy web record

    // The state shared by every reader of the process.
    static ImportState& process();
};
