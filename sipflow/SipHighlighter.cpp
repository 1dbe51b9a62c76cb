/*
 * Colours each line of a SIP log by itself, with no state carried from one line to the next.
 * highlightBlock first looks for marks of log records, which paint the whole line in one colour,
 * and then tries the patterns for message content in a fixed order, where the first match decides.
 * Each colour goes through the setFormat of GlobalColorHighlighter, which swaps in an override if
 * there is one. The overrides are filled in the constructor, so an existing highlighter keeps the
 * theme it was created under.
 */
#include "sipflow/SipHighlighter.h"

#include "settings/Settings.h"

#include <algorithm>
#include <iterator>

GlobalColorHighlighter::GlobalColorHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document)
{ }

GlobalColorHighlighter::~GlobalColorHighlighter() = default;

QColor GlobalColorHighlighter::colour(Qt::GlobalColor colour) const
{
    const auto it = m_overrides.constFind(int(colour));
    // A class without an override falls back to Qt's own colour; darkYellow does so even in the
    // dark theme.
    return it != m_overrides.cend() ? *it : QColor(colour);
}

void GlobalColorHighlighter::setFormat(int start, int count, Qt::GlobalColor colour)
{
    // The qualified call is needed because this method hides the base overloads, and this->
    // because the parameter hides the method colour().
    QSyntaxHighlighter::setFormat(start, count, this->colour(colour));
}

SipHighlighter::SipHighlighter(QTextDocument* document)
    : GlobalColorHighlighter(document)
    , m_headerName(QStringLiteral("^[A-Za-z0-9\\-]+:"))
    , m_sdpLine(QStringLiteral("^[A-Za-z]="))
    , m_startLine(QStringLiteral("(SIP/2\\.0|HTTP/\\d\\.\\d)"), QRegularExpression::CaseInsensitiveOption)
    , m_jsonKey(QStringLiteral("^\\s*\"\\w+\":"))
    , m_restLine(QStringLiteral("REST:? (SendMsg|RecvMsg|HandleReadBufContent)"))
{
    if (Settings::instance()->darkTheme()) {
        setOverride(Qt::blue, QColor(0x00, 0x82, 0xF8));
        setOverride(Qt::black, QColor(0xC8, 0xC8, 0xC8));
        setOverride(Qt::darkMagenta, QColor(0xDC, 0x00, 0xDC));
        setOverride(Qt::darkGreen, QColor(0x00, 0xC8, 0x00));
        setOverride(Qt::darkCyan, QColor(0x00, 0xC8, 0xC8));
    }
}

SipHighlighter::~SipHighlighter() = default;

void SipHighlighter::highlightBlock(const QString& text)
{
    const int length = int(text.size());
    static const QLatin1String headerLines[] = {QLatin1String("---- Incoming"), QLatin1String("---- Outgoing"),
                                                QLatin1String("CALL DETAIL RECORD")};
    // These marks count anywhere in the line, so a timestamp in front of them does no harm.
    for (const QLatin1String& mark : headerLines) {
        if (text.contains(mark)) {
            setFormat(0, length, Qt::darkCyan);
            return;
        }
    }
    const bool routing =
        text.contains(QLatin1String("send --> Roskel")) || text.contains(QLatin1String("recv --> Roskel"));
    const bool event = text.contains(QLatin1String("send -->")) || text.contains(QLatin1String("recv <--"))
                       || text.contains(QLatin1String("Leg:"));
    static const QLatin1String botRecords[] = {
        QLatin1String("Incoming message from SBC"), QLatin1String("Outgoing message to SBC"),
        QLatin1String("Incoming dialout message"),  QLatin1String("Received message from bot"),
        QLatin1String("Sent message to bot"),       QLatin1String("Posting message to bot")};
    const bool bot = std::any_of(std::begin(botRecords), std::end(botRecords),
                                 [&text](const QLatin1String& mark) { return text.contains(mark); });
    if (m_restLine.match(text).hasMatch() || text.startsWith(QLatin1String("--")) || routing || event || bot) {
        setFormat(0, length, Qt::darkCyan);
        return;
    }
    QRegularExpressionMatch m;
    // Header names have to come before start lines. "Via: SIP/2.0/UDP host" also matches
    // m_startLine, but here only its first four characters, "Via:", turn blue. "INVITE
    // sip:bob@host SIP/2.0" has a blank before any colon, so it falls through and is painted
    // whole.
    if ((m = m_headerName.match(text)).hasMatch()) {
        setFormat(int(m.capturedStart(0)), int(m.capturedLength(0)), Qt::blue);
    } else if ((m = m_jsonKey.match(text)).hasMatch()) {
        setFormat(int(m.capturedStart(0)), int(m.capturedLength(0)), Qt::darkYellow);
    } else if (m_startLine.match(text).hasMatch()) {
        setFormat(0, length, Qt::darkMagenta);
    } else if ((m = m_sdpLine.match(text)).hasMatch()) {
        setFormat(int(m.capturedStart(0)), int(m.capturedLength(0)), Qt::darkYellow);
    }
}
