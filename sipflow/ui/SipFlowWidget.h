#pragma once

#include "sipflow/FlowDiagram.h"

#include <QFont>
#include <QSize>
#include <QWidget>

// The ladder diagram of the selected sessions: a box and a lifeline per column, an arrow and a
// label per row, the time of day in the left margin. It paints the diagram that the builder put
// into diagram(), only where it is exposed, and reports a click on a row's label.
class SipFlowWidget final : public QWidget
{
    Q_OBJECT
public:
    explicit SipFlowWidget(QWidget* parent = nullptr);
    ~SipFlowWidget() override;

    FlowDiagram& diagram() { return m_diagram; }
    const FlowDiagram& diagram() const { return m_diagram; }

    // Empties the diagram; no repaint until the next updateLayout.
    void clear();
    void setMultipleSessions(bool on) { m_diagram.setMultipleSessions(on); }
    // Lays the diagram out, fixes the widget to its size and repaints.
    void updateLayout();
    void setSelected(int row);
    int selectedRow() const { return m_selectedRow; }

    int charWidth() const { return m_charWidth; }
    int lineHeight() const { return m_lineHeight; }
    const QFont& diagramFont() const { return m_font; }
    void messageGeometry(int row, int& x1, int& x2, int& y) const;

    // A diagram larger than a widget can be is not drawn; the widget says so instead.
    bool isTooLarge() const { return m_tooLarge; }
    QString tooLargeText() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void messageClicked(const QString& timeStamp, const QString& seqNum, int lineNum);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    FlowDiagram m_diagram;
    int m_selectedRow = 0;
    QFont m_font;
    int m_charWidth = 0;
    int m_lineHeight = 0;
    QSize m_size;
    bool m_tooLarge = false;
};
