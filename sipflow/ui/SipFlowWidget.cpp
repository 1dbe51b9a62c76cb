/*
 * Paints a laid-out flow diagram as a ladder and turns clicks on row labels into a signal.
 * updateLayout gives the font's cell size to the diagram, fixes the widget to the resulting size
 * and decides whether the diagram fits into a widget at all; painting and mouse handling obey that
 * decision and take their coordinates from the diagram. Columns are painted first and rows over
 * them, both limited to the exposed rectangle. After the diagram's contents change, updateLayout
 * has to run before the coordinates fit again; clear and setSelected change state without asking
 * for a repaint.
 */
#include "sipflow/ui/SipFlowWidget.h"

#include "settings/Settings.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>

namespace {

const QColor LifelineColour(128, 128, 128);
const QColor DeviceBoxColour(0x2C, 0x50, 0x70);
const QColor PeerBoxColour(0x4A, 0x87, 0xBD);
const QColor CaptionColour(0xF0, 0xF0, 0xF0);
const QColor SelectedColour(0x4A, 0x87, 0xBD);
const QColor MarginColour(0x4A, 0x87, 0xBD);
const QColor DarkRowColour(0xDC, 0xDC, 0xDC);

// The product comes in as 64 bits, so a character width times a very long text cannot overflow,
// and only the half is narrowed to int. The fraction is dropped: 7 gives 3.
int halfOf(qint64 product)
{
    return int(product / 2);
}

} // namespace

SipFlowWidget::SipFlowWidget(QWidget* parent)
    : QWidget(parent)
    , m_font(QStringLiteral("Bitstream Vera Sans Mono"), 9)
{
    const QFontMetrics metrics(m_font);
    // Text widths are later reckoned as this advance times the number of characters, without
    // measuring, so captions are centred only with a fixed-width font.
    m_charWidth = metrics.horizontalAdvance(u'O');
    m_lineHeight = metrics.height();
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change on hovering.
    setMouseTracking(true);
}

SipFlowWidget::~SipFlowWidget() = default;

void SipFlowWidget::clear()
{
    m_diagram.clear();
    m_selectedRow = 0;
}

void SipFlowWidget::updateLayout()
{
    m_diagram.layout(m_charWidth, m_lineHeight);
    // Compared before the sizes are narrowed to int below, so the conversion happens only for
    // values that a widget can have.
    m_tooLarge = m_diagram.width() > QWIDGETSIZE_MAX || m_diagram.height() > QWIDGETSIZE_MAX;
    if (m_tooLarge) {
        const QFontMetrics metrics(m_font);
        const QRect text = metrics.boundingRect(QRect(0, 0, 60 * m_charWidth, 0), Qt::TextWordWrap, tooLargeText());
        // The 4 extra characters and lines are the margins that paintEvent leaves around the
        // notice, 2 on each side.
        m_size = QSize(text.width() + 4 * m_charWidth, text.height() + 4 * m_lineHeight);
    } else {
        m_size = QSize(int(m_diagram.width()), int(m_diagram.height()));
    }
    // Equal minimum and maximum keep a surrounding layout from stretching the widget, so widget
    // coordinates stay diagram coordinates.
    setMinimumSize(m_size);
    setMaximumSize(m_size);
    update();
    updateGeometry();
}

QString SipFlowWidget::tooLargeText() const
{
    return tr("The diagram of the selected sessions has too many messages to draw (%1). Select fewer sessions.")
        .arg(m_diagram.shownMessageCount());
}

// A row past the last one is ignored and the earlier selection stays; in an empty diagram that
// includes row 0.
void SipFlowWidget::setSelected(int row)
{
    if (row < m_diagram.shownMessageCount())
        m_selectedRow = row;
}

// x1 belongs to the sending column and x2 to the receiving one, so x1 is the larger for an arrow
// that points left. The row must be one that is shown.
void SipFlowWidget::messageGeometry(int row, int& x1, int& x2, int& y) const
{
    const FlowMessage& m = m_diagram.shownMessage(row);
    x1 = m_diagram.columnX(m.from);
    x2 = m_diagram.columnX(m.to);
    y = int(m_diagram.rowY(row));
}

QSize SipFlowWidget::sizeHint() const
{
    return m_size;
}

void SipFlowWidget::mousePressEvent(QMouseEvent* event)
{
    if (m_tooLarge)
        return;
    const int row = m_diagram.rowAt(event->position().toPoint());
    if (row < 0)
        return;
    m_selectedRow = row;
    const FlowMessage& m = m_diagram.shownMessage(row);
    Q_EMIT messageClicked(m.timeStamp, m.seqNum, m.lineNum);
    update();
}

void SipFlowWidget::mouseMoveEvent(QMouseEvent* event)
{
    const bool onLabel = !m_tooLarge && m_diagram.rowAt(event->position().toPoint()) >= 0;
    setCursor(onLabel ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SipFlowWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setFont(m_font);
    const QRect exposed = event->rect();
    const int cw = m_charWidth;
    const int lh = m_lineHeight;

    if (m_tooLarge) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect().adjusted(2 * cw, 2 * lh, -2 * cw, -2 * lh), Qt::TextWordWrap | Qt::AlignCenter,
                         tooLargeText());
        return;
    }

    // Columns whose box or lifeline reaches into the exposed part.
    const QPen lifelinePen(QBrush(LifelineColour), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    const int lifelineBottom = int(m_diagram.lifelineBottom());
    for (int i = 0; i < m_diagram.entityCount(); ++i) {
        const FlowEntity& e = m_diagram.entity(i);
        const int half = e.boxWidth / 2;
        if (e.x + half + 2 < exposed.left() || e.x - half - 2 > exposed.right())
            continue;
        // Only the exposed stretch is drawn, 2 pixels longer at both ends so that the pen's caps
        // fall outside it. An exposed band from 1000 to 1400 within a long lifeline gives a line
        // from 998 to 1402.
        const int top = std::max(e.y, exposed.top() - 2);
        const int bottom = std::min(lifelineBottom, exposed.bottom() + 2);
        if (top <= bottom) {
            painter.setPen(lifelinePen);
            painter.drawLine(e.x, top, e.x, bottom);
        }
        // The box spans one line above e.y to two below and is painted after the lifeline, whose
        // upper end it covers.
        const QRect box(e.x - half, e.y - lh, e.boxWidth, 3 * lh);
        if (!box.adjusted(-1, -1, 1, 1).intersects(exposed))
            continue;
        const QColor& boxColour = e.isDevice ? DeviceBoxColour : PeerBoxColour;
        painter.setPen(boxColour);
        painter.setBrush(boxColour);
        painter.drawRoundedRect(box, 10, 10, Qt::AbsoluteSize);
        painter.setPen(CaptionColour);
        const int nameX = e.x - halfOf(qint64(cw) * e.name.size());
        // With a line height of 16 the box runs from e.y - 16 to e.y + 32; label and name get
        // baselines at e.y + 2 and e.y + 24, a name alone at e.y + 12.
        if (!e.label.isEmpty()) {
            painter.drawText(QPoint(e.x - halfOf(qint64(cw) * e.label.size()), e.y + lh / 6), e.label);
            painter.drawText(QPoint(nameX, e.y + lh + lh / 2), e.name);
        } else {
            painter.drawText(QPoint(nameX, e.y + (3 * lh) / 4), e.name);
        }
    }

    // Rows in the exposed band, found by number.
    int first = 0;
    // Starts as an empty range, which ends the painting below unless rows are found.
    int last = -1;
    m_diagram.rowsBetween(exposed.top(), exposed.bottom(), &first, &last);
    if (first > last)
        return;
    const QColor rowColour = Settings::instance()->darkTheme() ? DarkRowColour : QColor(Qt::black);
    QFont bold = m_font;
    bold.setWeight(QFont::Bold);
    QFont marginFont = m_font;
    marginFont.setPointSize(m_font.pointSize() - 1);
    const int marginX = m_diagram.entityCount() > 0 ? m_diagram.entity(0).x - 9 * cw : -9 * cw;
    for (int r = first; r <= last; ++r) {
        const FlowMessage& m = m_diagram.shownMessage(r);
        int x1 = 0;
        int x2 = 0;
        int y = 0;
        messageGeometry(r, x1, x2, y);
        const int lo = std::min(x1, x2);
        const int hi = std::max(x1, x2);
        painter.setPen(rowColour);
        painter.setBrush(rowColour);
        if (!m.labelOnly) {
            // The line style repeats every three sessions: solid, dashes of 4 pixels in a period
            // of 8, dashes of 6 in 12.
            const int k = m.sessionIndex % 3;
            if (k == 0) {
                painter.drawLine(x1, y, x2, y);
            } else {
                const int period = 4 * k + 4;
                const int dash = 2 * k + 2;
                int s = lo;
                // Skips whole periods, so the dashes keep their places however the widget is
                // repainted in parts. With lo 100, exposed left 1000 and k 1, s becomes 100 + (896
                // / 8) * 8 = 996.
                if (exposed.left() - dash > lo)
                    s = lo + ((exposed.left() - dash - lo) / period) * period;
                const int end = std::min(hi, exposed.right() + period);
                for (; s <= end; s += period)
                    painter.drawLine(s, y, std::min(s + dash, hi), y);
            }
            // The tip lies on the receiving lifeline and the base 12 pixels back towards the
            // sender.
            const int h = x1 < x2 ? x2 - 12 : x2 + 12;
            const QPolygon head({QPoint(h, y - 5), QPoint(h, y + 5), QPoint(x2, y)});
            painter.drawPolygon(head);
        }
        const int labelX = lo + (hi - lo) / 2 - halfOf(qint64(cw) * m.label.size());
        if (r == m_selectedRow) {
            painter.setFont(bold);
            painter.setPen(SelectedColour);
            painter.drawText(QPoint(labelX, y - lh / 2), m.label);
            // The next row's label is drawn in whatever font is set, so the normal one must be put
            // back.
            painter.setFont(m_font);
        } else {
            painter.drawText(QPoint(labelX, y - lh / 2), m.label);
        }
        const QString& time = m_diagram.marginTime(r);
        if (!time.isEmpty()) {
            painter.setFont(marginFont);
            painter.setPen(MarginColour);
            painter.drawText(QPoint(marginX, y - lh / 2), time);
            painter.setFont(m_font);
        }
    }
}
