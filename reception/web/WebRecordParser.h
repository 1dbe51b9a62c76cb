#pragma once

#include "reception/SyslogFilter.h"
#include "reception/web/WebBatch.h"

#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Turns the records a device streams from its web interface into display lines of one connection.
// Web lines keep the record's own time of day and fraction (".000" when it has none), never show a
// date, always pad the source to 16 characters (40 when it holds no "."), and indent continuation
// lines by that width + 29 blanks. State carries over from record to record: a record without its
// own time or severity continues the previous one.
class WebRecordParser final
{
public:
    WebRecordParser();

    // The connection's name as shown in its lines; at most 15 (39) characters, see webAddressLabel.
    void setAddressLabel(const QString& label);
    const QString& addressLabel() const { return m_label; }
    int addressWidth() const { return m_width; }

    // Group the lines of a message until the device's own time-of-day trailer arrives.
    void setLocalTime(bool on) { m_localTime = on; }
    bool localTime() const { return m_localTime; }

    // Reads the receive filter and the received severities from the settings.
    void loadFilterSettings();

    // One line of the current record format ("Jun  3 14:02:11.123 local0.notice text").
    void parseRecord(WebBatch& out, QStringView line);
    // One line of the legacy HTML-fragment format (<xmp class="y">10:00:00 text</xmp>).
    void parseHtmlRecord(WebBatch& out, QStringView line);
    // Forgets lines collected for a local-time group and not yet output.
    void dropPending() { m_pendingLines.clear(); }

    // A program line of this connection with the time of reception, as a batch of its own.
    WebBatch statusLine(const QString& text,
                        QLatin1StringView facilitySeverity = QLatin1StringView("syslog.info")) const;

    // The severity's bit in the mask of received severities (emerg 0 ... debug 7), by prefix.
    static int severityBit(QStringView severity);

private:
    bool dropped(QStringView text) const { return m_filter && m_filter->isBlocked(text); }
    bool severityBlocked(int bit) const { return m_filter && m_filter->isSeverityBlocked(bit); }
    void appendReceptionTime(QString& out) const;
    void appendSourceAndFacility(QString& out, QStringView facilitySeverity) const;
    void appendHeader(WebBatch& out, QStringView time);
    void appendIndent(QString& out) const;
    void setFacilitySeverity(QStringView facility, QStringView severity);

    QString m_label;
    int m_width = 16;
    bool m_localTime = false;
    std::optional<SyslogFilter> m_filter;
    bool m_inXmpRecord = false;
    bool m_severityDropped = false;
    QString m_lastTime;
    QString m_severity; // lower case
    QString m_facilitySeverity; // lower case "facility.severity"
    QString m_time; // scratch: the time text of the record at hand
    QString m_message; // scratch: a message with "<b></b>" removed
    QStringList m_pendingLines;
};

// The name a web connection goes by: the address as typed when the part before its first ":" (at
// index 2 or later) is an IPv4 address; else the first address the host name resolves to (blocking
// look-up), else the typed text. A name of 16 characters or more (40 when it holds no ".") is cut
// to 15 (39).
QString webAddressLabel(const QString& address);
