#pragma once

#include "sipflow/SipSession.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

// The sessions of a SIP flow window as a table: "#", "SID", "Type", "Time", "From", "To" and,
// once some session has a termination reason (and SIPFlow/ShowCDRs is on), "Term Reason".
// Row r is sessions()[r]; its "#" cell holds r + 1 as an integer, so that it sorts numerically.
class SessionTableModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NumberColumn, SidColumn, TypeColumn, TimeColumn, FromColumn, ToColumn, TermReasonColumn };

    explicit SessionTableModel(QObject* parent = nullptr);

    // Replaces the sessions (a reset). The "Term Reason" column is decided at the first call that
    // finds a reason with showCdrs on, and then stays for the life of the model.
    void setSessions(QList<SipSession> sessions, bool showCdrs);
    const QList<SipSession>& sessions() const { return m_sessions; }
    // The session whose "#" cell reads n, or null.
    const SipSession* sessionNumber(int n) const;
    bool hasTermReasonColumn() const { return m_termReasonColumn; }
    QSet<SessionKind> kinds() const;

    int callCount() const { return m_calls; }
    int otherCount() const { return int(m_sessions.size()) - m_calls; }
    // The rich text of the Calls / Other counter.
    QString countText() const;
    static bool isCall(const QString& type);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<SipSession> m_sessions;
    QStringList m_sidCells;
    bool m_termReasonColumn = false;
    int m_calls = 0;
};

// Whether a session type passes a "Show:" entry other than "All" (which callers test first).
bool typeMatchesShowFilter(const QString& type, const QString& entry);

// The "Show:" entries offered for the kinds of sessions present, in order.
QStringList showFilterEntries(const QSet<SessionKind>& kinds);

// One CSV field, quoted when it holds a comma, a quote or a line break (quotes doubled).
QString csvField(const QString& text);

// The table as CSV: the header texts, then the rows in the model's order that `shown` lets
// through, every line ending in "\n", UTF-8. False when the device fails.
bool writeTableCsv(QIODevice& out, const QAbstractItemModel& model, const std::function<bool(int row)>& shown);
