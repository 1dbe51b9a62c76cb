#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// One call detail record of a "|CALL_END" line, as an SBC or a media gateway writes it.
struct Cdr
{
    QString recordType; // "SBC", else the gateway's record type
    QString callId;
    QString leg; // "local", "remote" or as written
    QString sbcColumn6;
    QString sbcColumn7;
    QString sbcColumn8;
    QString sbcColumn9;
    QString sbcColumn10;
    QString source;
    QString destination;
    QString duration;
    QString termSide;
    QString termReason; // without "GWAPP_"
    QString setupTime;
    QString connectTime;
    QString releaseTime;
    QString sbcColumn22;
    QString sbcColumn23;
    QString ipGroup;
    QString srd;
    QString sipInterface;
    QString proxySet;
    QString ipProfile;
    QString mediaRealm;
    QString directMedia;
    QString sbcColumn33;
    QString sbcColumn34;
    QString legDetail;
    QString trunk;
    QString bChannel;
    QString gatewayColumn;
    QString coder;
    QString lineHead; // column 0, untrimmed

    bool isSbc() const { return recordType == QLatin1String("SBC"); }
    bool operator==(const Cdr&) const = default;
};

namespace CdrLine {

// The columns of a CDR line (split at every "|", empty columns kept), or nothing when the line
// is no CDR line: it must hold "|CALL_END", more than 9 columns, and "CALL_END" in column 1.
std::optional<QList<QStringView>> columns(QStringView line);

// The session id that the record names: column 4 for SBC records, else column 3 (trimmed).
QString sessionId(const QList<QStringView>& columns);

// The record in the SBC or the gateway layout, whichever the columns pass; nothing when
// neither does (too few columns, a leg column other than LCL/RMT, no upper-case reason word).
std::optional<Cdr> parse(const QList<QStringView>& columns);

// True for upper-case words joined by underscores, at least two ("NORMAL_CALL_CLEAR").
bool isReasonWord(QStringView text);

} // namespace CdrLine
