#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The text form in which the phone-dialect scans store one rebuilt message in SipSession::lines,
// each element ending in "\n":
//   "^^--SEQ--" + time, time + direction header, the start line, "^^--" + each further line,
//   "^^--END--".
namespace MessageBlock {

inline constexpr QStringView SeqMark = u"^^--SEQ--";
inline constexpr QStringView BodyMark = u"^^--";
inline constexpr QStringView EndMark = u"^^--END--";
// The time written when the line has none.
inline constexpr QStringView NoTime = u"00:00:00.000";
// The peer written by dialects that do not know it.
inline constexpr QStringView UnknownPeer = u"000.000.000.000:5060";

// "  ---- Incoming SIP Message from " + peer + " to SIPInterface #1"
QString incomingSipHeader(QStringView peer);
// "  ---- Outgoing SIP Message to " + peer + " from SIPInterface #1"
QString outgoingSipHeader(QStringView peer);

enum class Body {
    Marked, // every further line behind "^^--"
    Plain, // further lines as they are
};

// Appends one block: SEQ element, time + header, start line, the further lines, END element.
void append(QStringList& out, QStringView time, QStringView header, QStringView startLine,
            const QStringList& furtherLines, Body body = Body::Marked);

inline bool isStart(QStringView element)
{
    return element.startsWith(SeqMark);
}
inline bool isEnd(QStringView element)
{
    return element.startsWith(EndMark);
}

// The position of the start line of the block that begins at `seq`: the first element after
// the header that does not begin with "^^--"; -1 when the block has none before its end.
qsizetype startLineIndex(const QStringList& elements, qsizetype seq);

} // namespace MessageBlock
