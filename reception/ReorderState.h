#pragma once

#include <QString>

#include <array>

// Where a reorder buffer sends what it releases: display lines and the reports about missing or
// late messages (program lines of the device).
class ReorderOutput
{
public:
    virtual ~ReorderOutput() = default;
    virtual void reorderedLine(const QString& device, const QString& text) = 0;
    virtual void reorderReport(const QString& device, const QString& report) = 0;
};

// The report for a jump of the numbering from `last` to `next` (unsigned, wrapping): "1 packet
// missing" for a gap of 2, "%1 packets missing" for 3 to 9998, else empty.
QString missingReport(uint last, uint next);

// Jitter buffer for the numbered messages of one device: a ring of 64 slots that parks early
// messages, releases them in number order once the gap before them closes, drops duplicates, lets
// late messages through at once and reports missing and late ones. Numbers compare as unsigned
// 32-bit values; differences wrap.
class ReorderState final
{
public:
    static constexpr int Slots = 64;

    // The first numbered message of a device; output it with outputDirect().
    ReorderState(uint first, const QString& deviceKey);

    // One numbered message. With reordering off, messages go out in arrival order with gap
    // reports only.
    void reorder(uint n, const QString& text, bool reorderEnabled, ReorderOutput& out);
    // Gap report for n, then the text; n becomes the baseline unless it lies behind it (on the
    // wrapping number circle).
    void outputDirect(uint n, const QString& text, ReorderOutput& out);
    // Releases every parked message in number order (the listener's periodic flush).
    void flushAll(ReorderOutput& out);

    const QString& device() const { return m_device; }
    uint expected() const { return seq[size_t(index)]; }
    uint lastSequence() const { return lastSeq; }
    int parkedCount() const;

    void advance();
    void resetBaseline(uint n);
    int slotIndex(int offset) const { return (index + offset) & (Slots - 1); }
    int distance(int slot) const { return (index - slot) & (Slots - 1); }

private:
    bool holdsLine(int slot) const { return !line[size_t(slot)].isEmpty(); }
    void release(ReorderOutput& out);
    void reportMissing(uint n, ReorderOutput& out);
    void flushSlot(ReorderOutput& out);
    void flushConsecutive(ReorderOutput& out);
    void reportOutOfOrder(ReorderOutput& out);
    void countOutOfOrder(uint n, ReorderOutput& out);
    void moveTo(int slot, uint expectation);
    void remember(uint n, const QString& text);
    bool wasReceived(uint n) const;
    bool wasReceived(uint n, const QString& text) const;

    std::array<uint, Slots> seq{};
    std::array<QString, Slots> line;
    int index = 1;
    QString m_device;
    uint lastSeq = 0;
    int outOfOrderCount = 0;
    QString lastLine;

    // Messages really received lately: the duplicate test looks only at these, never at the
    // expectations the ring also holds. A number is a duplicate only with the same text.
    struct Received
    {
        uint n = 0;
        QString text;
    };
    std::array<Received, Slots> recent{};
    int recentCount = 0;
    int recentPos = 0;
    // Late numbers in a row with reordering off; the tenth moves the baseline there.
    int lateRun = 0;
};
