#pragma once

// Stored and compared as numbers: the reorder step tests membership in {1, 3, 8}.
enum class LogFormat : int {
    None = 0,
    Hadrix = 1,
    PcapText = 2,
    TagLines = 3,
    LegacyWeb = 4,
    TimeOnly = 5,
    Sl4nt = 6,
    Table = 7,
    Standard = 8,
};
