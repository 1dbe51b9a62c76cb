#pragma once

#include <QHash>
#include <QList>
#include <QPoint>
#include <QString>

// One column of the ladder diagram: a party of the drawn messages.
struct FlowEntity
{
    QString name; // key text (address, device key, role word), elided
    QString label; // caption above the name, elided; may be empty
    bool isDevice = false;
    int x = 0; // horizontal centre (set by the layout)
    int y = 0; // vertical reference of the box; the lifeline starts here (set by the layout)
    int boxWidth = 0; // set by the layout
};

// One row of the ladder diagram: a message between two columns.
struct FlowMessage
{
    QString label; // drawn above the arrow, never elided
    QString time; // hh:mm:ss, empty for a row without a time
    QString timeStamp; // the full time text; prefixes the message pane's header lines
    int from = 0;
    int to = 0;
    QString seqNum; // what the log view searches to find the message
    int lineNum = 0; // position of the message's first line in the collected session lines
    int sessionIndex = 0; // ordinal of the selected session; chooses the line pattern
    bool labelOnly = false;

    // Order of rows of several sessions: time text, then sequence number, then line position.
    static bool lessThan(const FlowMessage& a, const FlowMessage& b);
};

// The drawn flow as plain data: the columns and rows as the builder made them, the rows as they
// are drawn, and the geometry of one layout. The ladder widget paints it; the exports read it.
class FlowDiagram final
{
public:
    // Names and labels longer than this are cut and get "...".
    static constexpr int MaxNameLength = 26;
    static QString elide(const QString& text);

    // Building (the builder's operations work on the rows as added).
    void clear();
    void setMultipleSessions(bool on) { m_multipleSessions = on; }
    bool multipleSessions() const { return m_multipleSessions; }
    int addEntity(const QString& name, const QString& label, bool isDevice);
    int addMessage(const QString& label, const QString& time, const QString& timeStamp, int from, int to,
                   const QString& seqNum, int lineNum, int sessionIndex, bool labelOnly);
    void setEntityName(int i, const QString& text);
    void setEntityLabel(int i, const QString& text);
    // Exchanges names and labels (not the position's device colour) and remaps every row.
    void swapEntities(int a, int b);
    void swapMessages(int a, int b);
    // Every row whose timeStamp is exactly timeStamp gets the new time stamp and time.
    void retimeMessages(const QString& timeStamp, const QString& newTimeStamp, const QString& newTime);

    // Reading.
    int entityCount() const { return int(m_entities.size()); }
    const FlowEntity& entity(int i) const { return m_entities.at(i); }
    QString entityName(int i) const { return m_entities.at(i).name; }
    QString entityLabel(int i) const { return m_entities.at(i).label; }
    bool entityIsDevice(int i) const { return m_entities.at(i).isDevice; }
    int messageCount() const { return int(m_messages.size()); }
    const FlowMessage& message(int i) const { return m_messages.at(i); }
    bool message(int i, QString& label, QString& time, QString& timeStamp, int& from, int& to, QString& seqNum,
                 int& lineNum, int& sessionIndex) const;
    // The rows as drawn (after layout()).
    int shownMessageCount() const { return int(m_shown.size()); }
    const FlowMessage& shownMessage(int i) const { return m_shown.at(i); }
    bool shownMessage(int i, QString& label, QString& time, QString& timeStamp, int& from, int& to, QString& seqNum,
                      int& lineNum, int& sessionIndex) const;

    // Derives the drawn rows (sorted when several sessions are mixed, first columns turned so the
    // flow starts on the left) and computes the geometry for the font's "O" advance and height.
    void layout(int charWidth, int lineHeight);

    // Geometry of the last layout.
    int charWidth() const { return m_cw; }
    int lineHeight() const { return m_lh; }
    qint64 width() const { return m_width; }
    qint64 height() const { return m_height; }
    int topMargin() const { return m_topMargin; }
    qint64 lifelineBottom() const { return m_height - 2 * qint64(m_lh); }
    // Row r lies at y = 7 lh + 2 lh r.
    qint64 rowY(int row) const { return qint64(row) * 2 * m_lh + m_lh + m_topMargin; }
    // x of the row's from and to columns (0 for a column that does not exist).
    int columnX(int column) const;
    // Left and width of the row's label text.
    qint64 labelLeft(int row) const;
    qint64 labelWidth(int row) const { return qint64(m_cw) * m_shown.at(row).label.size(); }
    // The time that the margin shows at the row, or empty (rows of the same second show it once).
    const QString& marginTime(int row) const { return m_marginTime.at(row); }
    // The shown row whose label holds the point, or -1; found from the row height, not by a walk.
    int rowAt(QPoint point) const;
    // The first and last shown rows whose drawing reaches into [top, bottom]; first > last for none.
    void rowsBetween(qint64 top, qint64 bottom, int* first, int* last) const;

private:
    void prepareMessages();

    QList<FlowEntity> m_entities;
    QList<FlowMessage> m_messages;
    QList<FlowMessage> m_shown;
    QList<QString> m_marginTime;
    // Rows of m_messages by time stamp, so that a device time retimes its rows without a walk.
    QHash<QString, QList<int>> m_byTimeStamp;
    bool m_multipleSessions = false;
    int m_turnedWith = 0; // the column that the layout exchanged with column 0, or 0
    int m_cw = 0;
    int m_lh = 0;
    int m_topMargin = 0;
    qint64 m_width = 0;
    qint64 m_height = 0;
};
