#include "reception/ReorderState.h"

#include <utility>

namespace {
constexpr int LateLinesBeforeReset = 10;
constexpr uint RestartLimit = 10;
constexpr uint LargestReportedGap = 9998;
}

ReorderState::ReorderState(uint first, const QString& deviceKey)
    : m_device(deviceKey)
{
    seq[0] = first;
    seq[1] = first + 1;
    index = 1;
    lastSeq = first;
    remember(first);
}

int ReorderState::parkedCount() const
{
    int count = 0;
    for (int i = 0; i < Slots; ++i)
        if (holdsLine(i))
            ++count;
    return count;
}

void ReorderState::moveTo(int slot, uint expectation)
{
    index = slot & (Slots - 1);
    seq[size_t(index)] = expectation;
}

void ReorderState::advance()
{
    moveTo(index + 1, lastSeq + 1);
}

void ReorderState::resetBaseline(uint n)
{
    seq.fill(0);
    seq[size_t(index)] = n;
    lastSeq = n;
    moveTo(index + 1, n + 1);
    outOfOrderCount = 0;
}

void ReorderState::remember(uint n)
{
    recent[size_t(recentPos)] = n;
    recentPos = (recentPos + 1) & (Slots - 1);
    if (recentCount < Slots)
        ++recentCount;
}

bool ReorderState::wasReceived(uint n) const
{
    for (int i = 0; i < recentCount; ++i)
        if (recent[size_t(i)] == n)
            return true;
    return false;
}

void ReorderState::reportMissing(uint n, ReorderOutput& out)
{
    if (lastSeq == 0)
        return;
    const uint gap = n - lastSeq;
    if (gap == 2)
        out.reorderReport(m_device, QStringLiteral("1 packet missing"));
    else if (gap >= 3 && gap <= LargestReportedGap)
        out.reorderReport(m_device, QStringLiteral("%1 packets missing").arg(gap - 1));
}

void ReorderState::release(ReorderOutput& out)
{
    const size_t i = size_t(index);
    reportMissing(seq[i], out);
    // lastLine follows lastSeq, so a repeat of a released line is not taken for a new message
    // that shares its number.
    lastLine = std::exchange(line[i], QString());
    out.reorderedLine(m_device, lastLine);
    lastSeq = seq[i];
}

void ReorderState::flushSlot(ReorderOutput& out)
{
    if (holdsLine(index))
        release(out);
    index = (index + 1) & (Slots - 1);
}

void ReorderState::flushAll(ReorderOutput& out)
{
    int lastReleased = -1;
    for (int i = 0; i < Slots; ++i) {
        if (holdsLine(index))
            lastReleased = index;
        flushSlot(out);
    }
    if (lastReleased >= 0)
        moveTo(lastReleased + 1, lastSeq + 1);
}

void ReorderState::flushConsecutive(ReorderOutput& out)
{
    if (!holdsLine(index))
        return;
    while (holdsLine(index)) {
        release(out);
        index = (index + 1) & (Slots - 1);
    }
    // Whether or not lines stay parked further on, the next number in order is the one after
    // the last released.
    seq[size_t(index)] = lastSeq + 1;
}

void ReorderState::reportOutOfOrder(ReorderOutput& out)
{
    if (outOfOrderCount == 1)
        out.reorderReport(m_device, QStringLiteral("1 packet out of order"));
    else if (outOfOrderCount > 1)
        out.reorderReport(m_device, QStringLiteral("%1 packets out of order").arg(outOfOrderCount));
    outOfOrderCount = 0;
}

void ReorderState::countOutOfOrder(uint n, ReorderOutput& out)
{
    if (++outOfOrderCount < LateLinesBeforeReset)
        return;
    out.reorderReport(m_device,
                      QStringLiteral("%1 packets out of order - resetting the baseline").arg(outOfOrderCount));
    flushAll(out);
    resetBaseline(n);
}

void ReorderState::outputDirect(uint n, const QString& text, ReorderOutput& out)
{
    reportMissing(n, out);
    out.reorderedLine(m_device, text);
    // A late number must not move the baseline back, or the next gap is overstated; a low
    // number is a device restart, and a run of late numbers a new baseline.
    if (lastSeq == 0 || n > lastSeq) {
        lastSeq = n;
        lateRun = 0;
    } else if (n < lastSeq) {
        if (n <= RestartLimit || ++lateRun >= LateLinesBeforeReset) {
            lastSeq = n;
            lateRun = 0;
        }
    }
    lastLine = text;
}

void ReorderState::reorder(uint n, const QString& text, bool reorderEnabled, ReorderOutput& out)
{
    if (!reorderEnabled) {
        outputDirect(n, text, out);
        return;
    }
    if (n == lastSeq && text != lastLine) {
        out.reorderedLine(m_device, text);
        lastLine = text;
        return;
    }
    const uint e = seq[size_t(index)];
    if (n == e) {
        reportOutOfOrder(out);
        outputDirect(n, text, out);
        remember(n);
        moveTo(index + 1, n + 1);
        flushConsecutive(out);
    } else if (n > e) {
        reportOutOfOrder(out);
        const uint d = n - e;
        if (d < uint(Slots)) {
            const int slot = slotIndex(int(d));
            seq[size_t(slot)] = n;
            line[size_t(slot)] = text;
            remember(n);
            flushConsecutive(out);
        } else {
            flushAll(out);
            outputDirect(n, text, out);
            remember(n);
            moveTo(index + 1, n + 1);
            flushConsecutive(out);
        }
    } else if (n > RestartLimit) {
        if (wasReceived(n))
            return;
        out.reorderedLine(m_device, text);
        remember(n);
        countOutOfOrder(n, out);
        flushConsecutive(out);
    } else {
        // The device numbers from the start again.
        flushAll(out);
        out.reorderedLine(m_device, text);
        resetBaseline(n);
        recentCount = 0;
        recentPos = 0;
        remember(n);
        flushConsecutive(out);
    }
}
