/*
 * Writes a laid-out flow as a character ladder followed by the text of each message. One
 * FlowWriter makes one export: write() appends the page head for HTML, the ladder and then the
 * details to a single string. Rows are numbered from 1 in drawn order, and that number ties a
 * ladder label to its details, in HTML through the ids F1 and F1_DATA. The ladder keeps its
 * columns aligned only because each column takes the same pitch plus one bar in every line.
 */
#include "sipflow/FlowExport.h"

#include "sipflow/SipTags.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// The class names must agree with those FlowWriter puts into its tags and those the script looks
// up and toggles.
constexpr QLatin1String StyleSheet(R"(  body {
    margin: 0;
    padding: 0;
    overflow: hidden;
  }
  .container {
    display: flex;
    flex-direction: row;
    height: 100vh;
  }
  .column {
    flex: 1;
    height: 100%;
    overflow: scroll;
    white-space: nowrap;
  }
  .column > pre {
    padding: 10px;
  }
  .column > div {
    padding: 10px;
  }
  .msg {
    cursor: pointer;
  }
  .active {
    font-weight: bold;
    color: #304FFE;
  }
  .hidden {
    display: none;
  }
  .request {
    font-weight: bold;
    color: #AA00FF;
  }
  .header {
    color: #304FFE;
  }
  .sdp {
    color: #EF6C00;
  }
  .timestamp {
    color: #00B0FF;
  }
  .node {
    font-weight: bold;
    color: #AA00FF;
  }
)");

// A row's id plus "_DATA" names its details. The page is written with all details visible;
// selecting F1 on load hides the others, so without scripting every message stays readable. The
// tests for a found element cover a flow without rows.
constexpr QLatin1String Script(R"(  function selectMessage(name) {
    var rows = document.getElementsByClassName('msg');
    for (var i = 0; i < rows.length; i++) rows[i].classList.remove('active');
    var row = document.getElementById(name);
    if (row) row.classList.add('active');
    var details = document.getElementsByClassName('data');
    for (var j = 0; j < details.length; j++) details[j].classList.add('hidden');
    var shown = document.getElementById(name + '_DATA');
    if (shown) shown.classList.remove('hidden');
  }
  
  function messageClicked(event) {
    selectMessage(event.currentTarget.id);
  }
  
  function init() {
    var rows = document.getElementsByClassName('msg');
    for (var i = 0; i < rows.length; i++) rows[i].addEventListener('click', messageClicked);
    selectMessage('F1');
  }
  
  document.addEventListener('DOMContentLoaded', init, false);
)");

// Writes the ladder and the details once, in either form. Every length, padding and shortening
// is worked out on the plain text; only what is written is escaped.
class FlowWriter final
{
public:
    FlowWriter(const FlowDiagram& diagram, const FlowMessageText& messageText, bool asHtml)
        : d(diagram)
        , text(messageText)
        , html(asHtml)
    {
        // The pitch lies between 28 and 40: a longest label of 25 characters gives 33, one of 50
        // gives 40. The eight extra characters make room for the row number and some space around
        // the label.
        int longest = 20;
        for (int i = 0; i < d.shownMessageCount(); ++i)
            longest = std::max(longest, int(d.shownMessage(i).label.size()));
        pitch = d.shownMessageCount() == 0 ? 28 : std::min(longest + 8, 40);
        // a rough size: two ladder lines per row and some text per message
        out.reserve(qsizetype(d.shownMessageCount()) * (2 * (12 + d.entityCount() * (pitch + 1)) + 600) + 4096);
    }

    QString write()
    {
        if (html)
            prologue();
        ladder();
        // In HTML this closes the left pane with the ladder and opens the right one for the
        // details.
        out += html ? QLatin1String("</pre>\n</div>\n<div class=\"column\">\n") : QLatin1String("\n\nMessage Details");
        for (int k = 1; k <= d.shownMessageCount(); ++k)
            details(k, d.shownMessage(k - 1));
        if (html)
            out += QLatin1String("</div>\n</body></html>\n");
        return out;
    }

private:
    // In HTML, names, labels, times and message lines all pass through here, since a "<" or "&" in
    // them would otherwise be read as markup.
    void escaped(const QString& s) { out += html ? s.toHtmlEscaped() : s; }
    void spaces(qsizetype n)
    {
        // Callers may pass a negative count when a text leaves no room; nothing is written then.
        if (n > 0)
            out += QString(n, u' ');
    }
    QString shortened(const QString& s) const
    {
        // A shortened text is exactly pitch - 4 long: at pitch 28, 25 characters become 21 and
        // three dots. Captions of neighbouring columns thus stay apart.
        return s.size() > pitch - 4 ? s.left(pitch - 7) + QLatin1String("...") : s;
    }
    // "|" and the pitch's spaces for each column in [from, to), the last column's bar bare.
    void bars(int from, int to)
    {
        const int n = d.entityCount();
        for (int c = from; c < to; ++c) {
            out += u'|';
            if (c < n - 1)
                spaces(pitch);
        }
    }

    void prologue()
    {
        out += QLatin1String("<html>\n<head>\n<meta charset=\"utf-8\">\n<style type=\"text/css\" media=\"all\">\n");
        out += StyleSheet;
        out += QLatin1String("</style>\n<script>\n");
        out += Script;
        out += QLatin1String("</script>\n<body>\n<div class=\"container\">\n<div class=\"column\">\n<pre>\n");
    }

    void captions(bool labels)
    {
        // Captions start two characters left of their column's bar, which stands after the ten
        // characters of the time field.
        spaces(8);
        const int n = d.entityCount();
        for (int c = 0; c < n; ++c) {
            const QString t = shortened(labels ? d.entityLabel(c) : d.entityName(c));
            if (html)
                out += QLatin1String("<span class=\"node\">");
            escaped(t);
            if (html)
                out += QLatin1String("</span>");
            // Text and padding together fill pitch + 1 characters, the width of a bar and its gap.
            // The tags do not count, as they take no room on the page.
            if (c < n - 1)
                spaces(pitch - t.size() + 1);
        }
        out += u'\n';
    }

    void timeField(const QString& time)
    {
        // Every path through this method fills ten characters, which keeps the first bar in place.
        // The comparison uses the whole time, not the eight characters shown. An empty time also
        // replaces lastTime, so a time that returns after it is written again.
        if (time == lastTime) {
            spaces(10);
            return;
        }
        lastTime = time;
        const QString shown = time.size() > 8 ? time.left(8) : time;
        out += u' ';
        if (html)
            out += QLatin1String("<span class=\"timestamp\">");
        escaped(shown);
        if (html)
            out += QLatin1String("</span>");
        spaces(8 - shown.size());
        out += u' ';
    }

    void ladder()
    {
        const int n = d.entityCount();
        captions(true);
        captions(false);
        spaces(10);
        bars(0, n);
        out += u'\n';
        for (int k = 1; k <= d.shownMessageCount(); ++k) {
            const FlowMessage& m = d.shownMessage(k - 1);
            const int lo = std::min(m.from, m.to);
            const int hi = std::max(m.from, m.to);
            const int span = hi - lo;
            // The number is added before shortening, so the width is measured on the text as
            // drawn.
            const QString t = shortened(m.label + QStringLiteral(" F") + QString::number(k));
            // The room between the two bars: one pitch per gap and one character for each bar
            // crossed. At pitch 28, neighbouring columns leave 28 characters, and a span of two
            // leaves 57.
            const int f = pitch * span + span - 1;
            const int g = (pitch * span - int(t.size())) / 2;

            timeField(m.time);
            bars(0, lo);
            out += u'|';
            spaces(g);
            if (html)
                out += QStringLiteral("<span class=\"msg\" id=\"F%1\">").arg(k);
            escaped(t);
            if (html)
                out += QLatin1String("</span>");
            // Fills what the left padding and the label leave of f. At pitch 28, a label of 10
            // between neighbouring columns gets 9 spaces on each side.
            spaces(f - std::max(g, 0) - t.size());
            bars(hi, n);
            out += u'\n';

            spaces(10);
            bars(0, lo);
            out += u'|';
            if (m.from > m.to)
                out += u'<';
            // One character fewer than the room, because the arrow head takes the last place, on
            // the left or the right.
            if (f > 1)
                out += QString(f - 1, u'-');
            if (m.from < m.to)
                out += u'>';
            bars(hi, n);
            out += u'\n';
        }
        spaces(10);
        bars(0, n);
        out += u'\n';
    }

    QString party(int column) const
    {
        // A column that does not exist gives an empty text in the heading instead of an access out
        // of range.
        if (column < 0 || column >= d.entityCount())
            return QString();
        // entityLabel() and entityName() return by value; binding the results to const references
        // keeps them alive until the method returns.
        const QString& label = d.entityLabel(column);
        const QString& name = d.entityName(column);
        return label.isEmpty() ? name : label + QStringLiteral(" (") + name + u')';
    }

    void details(int k, const FlowMessage& m)
    {
        if (html)
            out += QStringLiteral("<div class=\"data\" id=\"F%1_DATA\"><h3>").arg(k);
        else
            out += QLatin1String("\n\n");
        out += u'F' + QString::number(k) + QLatin1String(" | ");
        escaped(m.label);
        out += QLatin1String(" | ");
        escaped(party(m.from));
        out += QLatin1String(" -> ");
        escaped(party(m.to));
        out += QLatin1String(" | ");
        escaped(m.timeStamp);
        out += html ? QLatin1String("</h3>\n<pre>") : QLatin1String("\n\n");

        // Without a text function only the heading is written.
        const QStringList lines = text ? text(m) : QStringList();
        qsizetype first = 0;
        // Leading empty lines are dropped so that the first line written is the one styled as the
        // request line below.
        while (first < lines.size() && lines.at(first).isEmpty())
            ++first;
        for (qsizetype i = first; i < lines.size(); ++i) {
            const QString& line = lines.at(i);
            if (!html)
                out += line;
            else if (i == first)
                span("request", line, line.size());
            else
                messageLine(line);
            out += u'\n';
        }
        if (html)
            out += QLatin1String("</pre>\n</div>\n");
    }

    // The first `length` characters inside a span of the class, the rest after it.
    void span(const char* cls, const QString& line, qsizetype length)
    {
        out += QLatin1String("<span class=\"") + QLatin1String(cls) + QLatin1String("\">");
        // The line is cut before escaping. Cutting the escaped text at this length could split an
        // entity such as "&lt;".
        escaped(line.left(length));
        out += QLatin1String("</span>");
        escaped(line.mid(length));
    }

    void messageLine(const QString& line)
    {
        // Tried before the SDP form. "a=rtpmap:0" still goes to SDP, because "=" may not stand
        // before the colon here. For "Via: x" the first group is "Via:", so four characters are
        // coloured.
        static const QRegularExpression header = sipPattern(R"(^([A-Za-z0-9\-]+:)(.*))");
        static const QRegularExpression sdp = sipPattern(R"(^([A-Za-z]=)(.*))");
        QRegularExpressionMatch m = header.match(line);
        if (m.hasMatch()) {
            span("header", line, m.capturedLength(1));
            return;
        }
        m = sdp.match(line);
        if (m.hasMatch()) {
            span("sdp", line, m.capturedLength(1));
            return;
        }
        escaped(line);
    }

    // The diagram and the function are only referred to, so both must outlive the writer.
    const FlowDiagram& d;
    const FlowMessageText& text;
    const bool html;
    int pitch = 28;
    // Carries the time from one ladder row to the next; it starts empty, so a first row without a
    // time gets blanks.
    QString lastTime;
    QString out;
};

} // namespace

QString flowAsText(const FlowDiagram& diagram, const FlowMessageText& messageText)
{
    return FlowWriter(diagram, messageText, false).write();
}

QString flowAsHtml(const FlowDiagram& diagram, const FlowMessageText& messageText)
{
    return FlowWriter(diagram, messageText, true).write();
}
