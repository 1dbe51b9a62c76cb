#pragma once

// The application-wide style and palette: the dark theme, or a light palette where the desktop's
// own is dark. Called once, before the first window is built.
void applyApplicationTheme();
