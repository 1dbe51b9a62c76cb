/*
 * Rewrites tagged lines as display lines and indents all others beneath them. The same tag test
 * serves detect and convert, and the running number is kept in the context's state rather than in
 * this object.
 */
#include "import/formats/TagLineFormat.h"

#include "import/ImportState.h"
#include "import/TextScan.h"

bool TagLineFormat::detect(QStringView line, LineReader&)
{
    return isTagLine(line);
}

bool TagLineFormat::isTagLine(QStringView line)
{
    return line.startsWith(u"[SID=") || line.startsWith(u"[BID=") || line.startsWith(u"[S=");
}

bool TagLineFormat::convert(QString& line, QString& host, LineReader&)
{
    static const QString localHost = QStringLiteral("127.0.0.1");
    if (host != localHost)
        host = localHost;
    if (line.isEmpty())
        return false;
    if (!isTagLine(line)) {
        line.prepend(QString(m_context.indent, u' '));
        return true;
    }
    int& sequence = m_context.state.tagSequence;
    QString message;
    const int digits = TextScan::countDigits(line, 3, int(line.size()));
    // A line starting "[S=41]" keeps its text and sets the count to 41, so a "[SID=" line after it
    // gets "[S=42] " in front. Digits too large for an int set the count to 0.
    if (line.startsWith(u"[S=") && digits > 0 && 3 + digits < line.size() && line[3 + digits] == u']') {
        bool ok = false;
        const int number = QStringView(line).sliced(3, digits).toInt(&ok);
        sequence = ok ? number : 0;
        message = std::move(line);
    } else {
        ++sequence;
        message = u"[S=" + QString::number(sequence) + u"] " + line;
    }
    composeLine(line, u"00:00:00.000", host, u"local0.notice", message);
    return true;
}
