#include "reception/ReorderState.h"

#include "reception/DisplayLine.h"

#include <utility>

namespace {
constexpr int LateLinesBeforeReset = 10;
constexpr uint RestartLimit = 10;
constexpr uint LargestReportedGap = 9998;

// Two display texts of the same message differ only in the time of reception.
bool sameMessage(const QString& a, const QString& b)
{
    const QStringView x(a);
    const QStringView y(b);
    return x.sliced(DisplayLine::timeColumnLength(x)) == y.sliced(DisplayLine::timeColumnLength(y));
}

// n lies after `last` on the wrapping number circle.
bool isAfter(uint n, uint last)
{
    return qint32(n - last) > 0;
}
} // namespace

QString missingReport(uint last, uint next)
{
    const uint gap = next - last;
    if (gap == 2)
        return QStringLiteral("1 packet missing");
    if (gap >= 3 && gap <= LargestReportedGap)
        return QStringLiteral("%1 packets missing").arg(gap - 1);
    return {};
}

ReorderState::ReorderState(uint first, const QString& deviceKey)
    : m_device(deviceKey)
{
    seq[0] = first;
    seq[1] = first + 1;
    index = 1;
    lastSeq = first;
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

void ReorderState::remember(uint n, const QString& text)
{
    recent[size_t(recentPos)] = {n, text};
    recentPos = (recentPos + 1) & (Slots - 1);
    if (recentCount < Slots)
        ++recentCount;
}

bool ReorderState::wasReceived(uint n) const
{
    for (int i = 0; i < recentCount; ++i)
        if (recent[size_t(i)].n == n)
            return true;
    return false;
}

bool ReorderState::wasReceived(uint n, const QString& text) const
{
    for (int i = 0; i < recentCount; ++i)
        if (recent[size_t(i)].n == n && sameMessage(recent[size_t(i)].text, text))
            return true;
    return false;
}

void ReorderState::reportMissing(uint n, ReorderOutput& out)
{
    if (lastSeq == 0)
        return;
    const QString report = missingReport(lastSeq, n);
    if (!report.isEmpty())
        out.reorderReport(m_device, report);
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
    // number is a device restart, and a run of late numbers a new baseline. Numbers wrap: the
    // one after 2^32 - 1 is 0.
    if (lastSeq == 0 || isAfter(n, lastSeq)) {
        lastSeq = n;
        lateRun = 0;
    } else if (n != lastSeq) {
        if (n <= RestartLimit || ++lateRun >= LateLinesBeforeReset) {
            lastSeq = n;
            lateRun = 0;
        }
    }
    lastLine = text;
    remember(n, text);
}

void ReorderState::reorder(uint n, const QString& text, bool reorderEnabled, ReorderOutput& out)
{
    if (!reorderEnabled) {
        outputDirect(n, text, out);
        return;
    }
    // Another message with the number just output goes right behind it; a repeat of one that
    // was received is dropped below.
    if (n == lastSeq && !sameMessage(text, lastLine) && !wasReceived(n, text)) {
        out.reorderedLine(m_device, text);
        lastLine = text;
        remember(n, text);
        return;
    }
    const uint e = seq[size_t(index)];
    if (n == e) {
        reportOutOfOrder(out);
        outputDirect(n, text, out);
        moveTo(index + 1, n + 1);
        flushConsecutive(out);
    } else if (n > e) {
        reportOutOfOrder(out);
        const uint d = n - e;
        if (d < uint(Slots)) {
            const int slot = slotIndex(int(d));
            if (holdsLine(slot) && seq[size_t(slot)] == n) {
                // A second message with a parked number waits behind the first.
                if (wasReceived(n, text))
                    return;
                line[size_t(slot)] += text;
            } else {
                seq[size_t(slot)] = n;
                line[size_t(slot)] = text;
            }
            remember(n, text);
            flushConsecutive(out);
        } else {
            flushAll(out);
            outputDirect(n, text, out);
            moveTo(index + 1, n + 1);
            flushConsecutive(out);
        }
    } else if (n > RestartLimit) {
        if (wasReceived(n)) {
            if (wasReceived(n, text))
                return;
            // Another message with a number received before: it follows that one, late.
            out.reorderedLine(m_device, text);
            remember(n, text);
            return;
        }
        out.reorderedLine(m_device, text);
        remember(n, text);
        countOutOfOrder(n, out);
        flushConsecutive(out);
    } else {
        // The device numbers from the start again.
        flushAll(out);
        out.reorderedLine(m_device, text);
        resetBaseline(n);
        recentCount = 0;
        recentPos = 0;
        remember(n, text);
        flushConsecutive(out);
    }
}
