#pragma once

// A share of the process's open-file limit (its soft limit divided by `divisor`), kept between
// `least` and `most`; `most` where the platform has no such limit. The listeners and the writer
// size what they keep open by it, so that together they leave descriptors for the rest.
int openFileShare(int divisor, int least, int most);
