/*
 * Serves a list of SIP sessions to table views, and holds the type filter and CSV export that go
 * with such a table. setSessions is the one place where the data changes: it swaps the list and
 * derives from it the shown ids, the call count and whether the last column exists, so that the
 * read methods only look things up. The filter functions work on session types and entry texts
 * alone. The CSV writer takes an arbitrary item model, so a sorted or filtered one can be written
 * as well.
 */
#include "sipflow/SessionTableModel.h"

#include "sipflow/SipTags.h"

#include <QIODevice>

#include <algorithm>

namespace {

const QStringList& headers()
{
    // The order has to match the Column enum, since headerData indexes this list by section.
    static const QStringList texts{QStringLiteral("#"),          QStringLiteral("SID"),  QStringLiteral("Type"),
                                   QStringLiteral("Time"),       QStringLiteral("From"), QStringLiteral("To"),
                                   QStringLiteral("Term Reason")};
    return texts;
}

} // namespace

SessionTableModel::SessionTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{ }

void SessionTableModel::setSessions(QList<SipSession> sessions, bool showCdrs)
{
    // The row count, and perhaps the column count too, changes here, so everything derived is
    // updated between begin and end, before views read the model again.
    beginResetModel();
    m_sessions = std::move(sessions);
    // Searches read the SID cells of every row: made once, not per read.
    m_sidCells.clear();
    // One cell per session at the same index: data() reads m_sidCells by row without a check of
    // its own.
    m_sidCells.reserve(m_sessions.size());
    for (const SipSession& s : std::as_const(m_sessions))
        m_sidCells.append(sidCellText(s.sid));
    // Once set, the flag is not tested again, so a later list without reasons keeps the column and
    // a view's layout does not jump.
    if (!m_termReasonColumn && showCdrs)
        m_termReasonColumn = std::any_of(m_sessions.cbegin(), m_sessions.cend(),
                                         [](const SipSession& s) { return !s.termReason.isEmpty(); });
    m_calls =
        int(std::count_if(m_sessions.cbegin(), m_sessions.cend(), [](const SipSession& s) { return isCall(s.type); }));
    endResetModel();
}

const SipSession* SessionTableModel::sessionNumber(int n) const
{
    // The number is 1-based: with three sessions, 1 gives index 0, 3 gives index 2, and 0 or 4
    // give null. The pointer goes into m_sessions, so it must not be kept across setSessions.
    return n >= 1 && n <= m_sessions.size() ? &m_sessions.at(n - 1) : nullptr;
}

QSet<SessionKind> SessionTableModel::kinds() const
{
    QSet<SessionKind> out;
    for (const SipSession& s : m_sessions)
        out.insert(s.kind);
    return out;
}

QString SessionTableModel::countText() const
{
    return QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;Calls: <b style=\"color:#e75d13;\">%1</b> &nbsp; Other: <b "
                          "style=\"color:#e75d13;\">%2</b>")
        .arg(callCount())
        .arg(otherCount());
}

bool SessionTableModel::isCall(const QString& type)
{
    // An exact, case-sensitive match. Any other type, such as REGISTER or an empty one, counts as
    // Other.
    return type == QLatin1String("INVITE") || type == QLatin1String("REDIRECT") || type == QLatin1String("REFER")
           || type == QLatin1String("DIAL-IN") || type == QLatin1String("DIAL-OUT");
}

int SessionTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_sessions.size());
}

int SessionTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // The optional column is the last one, so leaving it out does not shift the numbers of the
    // other six.
    return m_termReasonColumn ? 7 : 6;
}

QVariant SessionTableModel::data(const QModelIndex& index, int role) const
{
    // The check also covers the upper bounds of row and column, which makes the unguarded at()
    // calls below valid.
    if (role != Qt::DisplayRole
        || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const SipSession& s = m_sessions.at(index.row());
    switch (index.column()) {
    case NumberColumn:
        return index.row() + 1;
    case SidColumn:
        return m_sidCells.at(index.row());
    case TypeColumn:
        return s.type;
    case TimeColumn:
        return s.time;
    case FromColumn:
        return s.shownFrom();
    case ToColumn:
        return s.shownTo();
    case TermReasonColumn:
        return s.termReason;
    default:
        return QVariant();
    }
}

QVariant SessionTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // With six columns, section 6 goes to the base class although headers() holds a text for it.
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return tr(qPrintable(headers().at(section)));
}

bool typeMatchesShowFilter(const QString& type, const QString& entry)
{
    // Calls overlaps with entries below: a REDIRECT session passes both "Calls" and "Redirects".
    if (entry == QLatin1String("Calls"))
        return SessionTableModel::isCall(type);
    static const QList<std::pair<QString, QString>> single{
        {QStringLiteral("Registers"), QStringLiteral("REGISTER")},
        {QStringLiteral("Options"), QStringLiteral("OPTIONS")},
        {QStringLiteral("Redirects"), QStringLiteral("REDIRECT")},
        {QStringLiteral("Refers"), QStringLiteral("REFER")},
        {QStringLiteral("Subscribes"), QStringLiteral("SUBSCRIBE")},
        {QStringLiteral("Dial-Ins"), QStringLiteral("DIAL-IN")},
        {QStringLiteral("Dial-Outs"), QStringLiteral("DIAL-OUT")},
        {QStringLiteral("Inits"), QStringLiteral("INIT")},
    };
    for (const auto& [name, shown] : single)
        if (entry == name)
            return type == shown;
    // Unknown entries match nothing, and "All" ends up here too.
    return false;
}

QStringList showFilterEntries(const QSet<SessionKind>& kinds)
{
    // These texts are also the keys that typeMatchesShowFilter compares with, so a changed text
    // has to change in both places.
    QStringList entries{QStringLiteral("All"), QStringLiteral("Calls")};
    if (kinds.contains(SessionKind::Sbc))
        entries << QStringLiteral("Redirects") << QStringLiteral("Refers") << QStringLiteral("Registers")
                << QStringLiteral("Options") << QStringLiteral("Subscribes");
    if (kinds.contains(SessionKind::Zintra))
        entries << QStringLiteral("Dial-Ins") << QStringLiteral("Dial-Outs") << QStringLiteral("Inits");
    return entries;
}

QString csvField(const QString& text)
{
    const bool quote = text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r');
    if (!quote)
        return text;
    QString field = text;
    // Inner quotes are doubled before the outer ones go on, or the outer ones would be doubled
    // too: say "hi" becomes "say ""hi""".
    field.replace(u'"', QStringLiteral("\"\""));
    return u'"' + field + u'"';
}

bool writeTableCsv(QIODevice& out, const QAbstractItemModel& model, const std::function<bool(int row)>& shown)
{
    const int columns = model.columnCount();
    QString text;
    QStringList fields;
    for (int c = 0; c < columns; ++c)
        fields.append(csvField(model.headerData(c, Qt::Horizontal).toString()));
    text += fields.join(u',') + u'\n';
    for (int r = 0; r < model.rowCount(); ++r) {
        // An empty function lets every row through; calling it without this test would throw.
        if (shown && !shown(r))
            continue;
        fields.clear();
        for (int c = 0; c < columns; ++c)
            fields.append(csvField(model.index(r, c).data().toString()));
        text += fields.join(u',') + u'\n';
    }
    // Encoded before writing because write() counts bytes, not characters. A short write counts as
    // failure, just like -1.
    const QByteArray bytes = text.toUtf8();
    return out.write(bytes) == bytes.size();
}
