#pragma once

// Registers the embedded Bitstream Vera Sans Mono faces, the default font of the log views.
class FontInstaller final
{
public:
    FontInstaller() = default;
    void install();
};
