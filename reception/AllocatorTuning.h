#pragma once

// Every syslog batch is a text of a few hundred KiB that its taker frees soon after. With glibc's
// default thresholds those pages are unmapped or trimmed and faulted in again for the next batch,
// which halves the parsing rate; this keeps up to a few MiB in the heap. Called once by the
// program and by the benches before any listener runs.
void tuneAllocatorForBatches();
