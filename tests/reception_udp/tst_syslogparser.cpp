/*
 * Drives SyslogParser with raw datagrams and checks the display lines, counters and batches it
 * hands back. A recording subclass plays the parser's owner: parse() leads to addMessage(), which
 * appends to the parser's buffers, and flush() turns those buffers into one batch per device
 * followed by a combined one. Many expected texts are built by small helpers that repeat the
 * header and indentation layout, with the time masked out. Settings are shared by the whole
 * process, so a test that needs some puts them in place before it builds its parser, and cleanup()
 * clears them afterwards.
 */
#include "reception/SyslogBatch.h"
#include "reception/SyslogParser.h"
#include "settings/Settings.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One addMessage() call as the recorder saw it. It is filled by brace initialisation in field
// order, so reordering the fields means changing addMessage() too.
struct Message
{
    QString text;
    // Numeric facility, the priority divided by eight: <11> gives 1.
    int facility;
    QString source;
};

// Records what the parser hands to its owner.
class RecordingParser final : public SyslogParser
{
public:
    QList<Message> messages;
    QList<QByteArray> sequenceTexts;
    // Owns the text of every batch in the list. Whoever removes entries must delete their texts
    // first, as displayLines() does after priming.
    QList<SyslogBatch> batches;

    ~RecordingParser() override
    {
        // Each batch must carry its own QString object. If two batches pointed to the same one,
        // this loop would delete it twice.
        for (const SyslogBatch& b : std::as_const(batches))
            delete b.text;
    }

protected:
    // Copies the struct but not the text behind its pointer, so from here on the recorder is
    // responsible for freeing that text.
    void deliverBatch(SyslogBatch& batch) override { batches.append(batch); }
    void checkSequence(const char* message, int, const QString&) override { sequenceTexts.append(QByteArray(message)); }
    void addMessage(const QString& text, int facility, const QString& source) override
    {
        messages.append({text, facility, source});
        // Without this call a parsed message would be recorded but never reach the buffers, and
        // flush() would have no text for it.
        appendText(text, source);
    }
};

// The time column is the clock's: mask it so lines compare as text.
QString maskTime(QString text)
{
    // Multiline mode lets ^ match at the start of every line, so each header in a batch is masked
    // while a time inside the message text stays. The date part is optional. Continuation lines
    // begin with blanks and are left alone.
    static const QRegularExpression stamp(QStringLiteral("^(\\d\\d/\\d\\d )?\\d\\d:\\d\\d:\\d\\d\\.\\d{3}"),
                                          QRegularExpression::MultilineOption);
    return text.replace(stamp, QStringLiteral("T"));
}

QString header(const QString& source, const QString& facSev, bool singleTab)
{
    QString h = QStringLiteral("T  ") + source;
    // qMax keeps the count from going negative when a source is longer than its column; such a
    // source gets no padding at all.
    if (singleTab)
        h += QString(qMax<qsizetype>(0, (source.contains(QLatin1Char('.')) ? 16 : 40) - source.size()),
                     QLatin1Char(' '));
    else
        h += QStringLiteral("  ");
    // leftJustified() pads but does not cut, so a label longer than 15 characters would push the
    // text to the right.
    return h + facSev.leftJustified(15, QLatin1Char(' '));
}

// Indentation of continuation lines: the real header (14 columns of time) plus the tags.
QString indent(const QString& source, bool singleTab, int tagsLength)
{
    return QString(header(source, QStringLiteral("x"), singleTab).size() + 11 + tagsLength, QLatin1Char(' '));
}

// Replaces the whole settings content instead of adding to it, so a value from an earlier row
// cannot leak into the next. An empty map therefore means defaults throughout.
void applySettings(const QVariantMap& values)
{
    Settings* s = Settings::instance();
    s->clear();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        s->setValue(it.key(), it.value());
}

} // namespace

// Qt Test finds the private slots by name and runs them in declaration order. A slot ending in
// _data fills the table for the slot of the same name without that ending, and the column names
// and types must match the QFETCH lines there.
class TestSyslogParser final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Runs after every data row as well as after plain tests. Tests that set nothing themselves,
    // such as headerlessData() and counters(), rely on it to start from the defaults.
    void cleanup() { applySettings({}); }
    void displayLines_data();
    void displayLines();
    void headerlessData_data();
    void headerlessData();
    void filters_data();
    void filters();
    void counters();
    void batchesPerDevice();
    void batchTexts_data();
    void batchTexts();
    void relayHeader_data();
    void relayHeader();
    void sequenceNumbers_data();
    void sequenceNumbers();
    void randomBytes();

private:
    // Holds the settings file, so it has to live as long as the test object; QTemporaryDir removes
    // the directory when it is destroyed.
    QTemporaryDir m_dir;
};

void TestSyslogParser::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Must come before the first applySettings(), so that clear() and setValue() work on a file in
    // the temporary directory.
    Settings::initWithFile(m_dir.filePath(QStringLiteral("t.ini")));
}

// Each row gives one datagram and its sender, and states the exact masked text and the device key
// it must end up under. The primed column says whether the same sender has already sent a proper
// syslog message.
void TestSyslogParser::displayLines_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("singleTab");
    QTest::addColumn<bool>("primed");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("key");

    const QString s7 = QStringLiteral("10.0.0.7");
    const QString s9 = QStringLiteral("10.9.9.9");
    // The width of a single-tab header for a dotted address: 14 for the time, 16 for the source
    // and 15 for facility and severity. A continued headerless line gets these 45 blanks in the
    // per-device layout too, although the header there is narrower.
    const QString blanks45(45, QLatin1Char(' '));
    // The explicit return type forces a real QString even where operator+ yields a string builder
    // expression that only refers to its operands.
    auto line = [](const QString& h, const QString& text) -> QString { return h + text + QLatin1Char('\n'); };

    QTest::newRow("headerless first") << QByteArray("hello") << s7 << true << false
                                      << line(header(s7, QStringLiteral("local7.info"), true), QStringLiteral("hello"))
                                      << s7;
    // Same input as the row before, but spelled out by hand, so a mistake in header() cannot hide
    // an equal mistake in the parser.
    QTest::newRow("headerless first, literal columns")
        << QByteArray("hello") << s7 << true << false << QStringLiteral("T  10.0.0.7        local7.info    hello\n")
        << s7;
    QTest::newRow("headerless after syslog")
        << QByteArray("hello") << s7 << true << true << line(blanks45, QStringLiteral("hello")) << s7;
    QTest::newRow("headerless after syslog, per device")
        << QByteArray("hello") << s7 << false << true << line(blanks45, QStringLiteral("hello")) << s7;
    // In a headerless line the line feed is shown as a backslash and an n, while the tab, the
    // control byte and the two bytes of the UTF-8 letter are dropped. The datagram therefore stays
    // on one line.
    QTest::newRow("headerless control characters")
        << QByteArray("a\nb\tc\x01\xc3\xa9z") << s7 << false << false
        << line(header(s7, QStringLiteral("local7.info"), false), QStringLiteral("a\\nbcz")) << s7;
    // The IPv4-mapped prefix is removed before the sender is used, so the same device gets one
    // name and one key whichever socket type received it.
    QTest::newRow("mapped IPv4 sender") << QByteArray("<13>x") << QStringLiteral("::ffff:127.0.0.1") << false << false
                                        << line(header(QStringLiteral("127.0.0.1"), QStringLiteral("user.notice"),
                                                       false),
                                                QStringLiteral("x"))
                                        << QStringLiteral("127.0.0.1");
    // 191 is 23 * 8 + 7, the highest valid priority. From 192 on the facility would be 24, so the
    // datagram counts as headerless and its brackets stay in the text. The same fallback applies
    // to the rows with six digits and with a letter among the digits.
    QTest::newRow("priority 191") << QByteArray("<191>x") << s7 << false << false
                                  << line(header(s7, QStringLiteral("local7.debug"), false), QStringLiteral("x")) << s7;
    QTest::newRow("facility 24") << QByteArray("<192>x") << s7 << false << false
                                 << line(header(s7, QStringLiteral("local7.info"), false), QStringLiteral("<192>x"))
                                 << s7;
    QTest::newRow("six digits") << QByteArray("<000013>x") << s7 << false << false
                                << line(header(s7, QStringLiteral("local7.info"), false), QStringLiteral("<000013>x"))
                                << s7;
    QTest::newRow("bad byte in priority")
        << QByteArray("<1a>x") << s7 << false << false
        << line(header(s7, QStringLiteral("local7.info"), false), QStringLiteral("<1a>x")) << s7;
    // No digits at all still make a valid priority, with value 0, which reads as kern.emerg.
    QTest::newRow("empty priority") << QByteArray("<>x") << s7 << false << false
                                    << line(header(s7, QStringLiteral("kern.emerg"), false), QStringLiteral("x")) << s7;
    // The data ends before the closing bracket. The digits read so far still count, 13 being 1 * 8
    // + 5, and a line with empty text is shown.
    QTest::newRow("unterminated priority") << QByteArray("<13") << s7 << false << false
                                           << line(header(s7, QStringLiteral("user.notice"), false), QString()) << s7;
    QTest::newRow("priority only") << QByteArray("<13>") << s7 << false << false
                                   << line(header(s7, QStringLiteral("user.notice"), false), QString()) << s7;
    // An address in the message header takes the place of the sender, both in the displayed line
    // and as the device key. This keeps relayed devices apart.
    QTest::newRow("rfc3164 header host") << QByteArray("<13>Oct 11 22:14:15 10.1.1.5 app: text") << s9 << false << false
                                         << line(header(QStringLiteral("10.1.1.5"), QStringLiteral("user.notice"),
                                                        false),
                                                 QStringLiteral("app: text"))
                                         << QStringLiteral("10.1.1.5");
    // Only a proper dotted address is taken as the host: four parts, none empty, at most three
    // digits each and not above 255. In this and the similar rows below the word fails that test,
    // so it stays in the text and the sender remains the source.
    QTest::newRow("host with two dots") << QByteArray("<13>Oct 11 22:14:15 10.1.5 app") << s9 << false << false
                                        << line(header(s9, QStringLiteral("user.notice"), false),
                                                QStringLiteral("10.1.5 app"))
                                        << s9;
    QTest::newRow("host with four dots") << QByteArray("<13>Oct 11 22:14:15 10.1.1.5.6 app") << s9 << false << false
                                         << line(header(s9, QStringLiteral("user.notice"), false),
                                                 QStringLiteral("10.1.1.5.6 app"))
                                         << s9;
    QTest::newRow("host of one-digit parts")
        << QByteArray("<13>Oct 11 22:14:15 1.2.3.4 app") << s9 << false << false
        << line(header(QStringLiteral("1.2.3.4"), QStringLiteral("user.notice"), false), QStringLiteral("app"))
        << QStringLiteral("1.2.3.4");
    QTest::newRow("host with an empty part")
        << QByteArray("<13>Oct 11 22:14:15 10..1.5 app") << s9 << false << false
        << line(header(s9, QStringLiteral("user.notice"), false), QStringLiteral("10..1.5 app")) << s9;
    QTest::newRow("host ending in a dot")
        << QByteArray("<13>Oct 11 22:14:15 10.1.5. app") << s9 << false << false
        << line(header(s9, QStringLiteral("user.notice"), false), QStringLiteral("10.1.5. app")) << s9;
    QTest::newRow("host with a four-digit part")
        << QByteArray("<13>Oct 11 22:14:15 1234.1.1.5 app") << s9 << false << false
        << line(header(s9, QStringLiteral("user.notice"), false), QStringLiteral("1234.1.1.5 app")) << s9;
    QTest::newRow("host with a part above 255")
        << QByteArray("<13>Oct 11 22:14:15 10.1.1.256 app") << s9 << false << false
        << line(header(s9, QStringLiteral("user.notice"), false), QStringLiteral("10.1.1.256 app")) << s9;
    // The single-digit day is padded with a second blank, which the date check has to accept. The
    // host name is not an address and so stays in the text.
    QTest::newRow("host name") << QByteArray("<13>Oct  1 22:14:15 gw1 app") << s9 << false << false
                               << line(header(s9, QStringLiteral("user.notice"), false), QStringLiteral("gw1 app"))
                               << s9;
    // The fraction and the zone offset belong to the stamp and go with it; leaving them would put
    // them at the front of the text.
    QTest::newRow("numeric date and time")
        << QByteArray("<14>2024-01-31 08:00:01.123456+01:00 x") << s9 << false << false
        << line(header(s9, QStringLiteral("user.info"), false), QStringLiteral("x")) << s9;
    // A date counts as a header only together with a time, otherwise nothing is cut from the text.
    QTest::newRow("date without time") << QByteArray("<13>Oct 11 text") << s9 << false << false
                                       << line(header(s9, QStringLiteral("user.notice"), false),
                                               QStringLiteral("Oct 11 text"))
                                       << s9;
    // Both the version digit and the 24-byte stamp are removed, but the host is a name and stays.
    // In the next two rows, with a 20-byte stamp and with a nil stamp, only the version digit
    // goes.
    QTest::newRow("rfc5424 long stamp") << QByteArray("<13>1 2003-10-11T22:14:15.003Z host app - - msg") << s9 << false
                                        << false
                                        << line(header(s9, QStringLiteral("user.notice"), false),
                                                QStringLiteral("host app - - msg"))
                                        << s9;
    QTest::newRow("rfc5424 20-byte stamp")
        << QByteArray("<13>1 2024-01-01T12:00:00Z host") << s9 << false << false
        << line(header(s9, QStringLiteral("user.notice"), false), QStringLiteral("2024-01-01T12:00:00Z host")) << s9;
    QTest::newRow("rfc5424 nil stamp") << QByteArray("<13>1 - host") << s9 << false << false
                                       << line(header(s9, QStringLiteral("user.notice"), false),
                                               QStringLiteral("- host"))
                                       << s9;
    // Written out literally: 7 characters of source plus 33 blanks fill the 40-column field used
    // when the source has no dot.
    QTest::newRow("IPv6 single tab") << QByteArray("<13>x") << QStringLiteral("fe80::1") << true << false
                                     << QStringLiteral("T  fe80::1") + QString(33, QLatin1Char(' '))
                                            + QStringLiteral("user.notice    x\n")
                                     << QStringLiteral("fe80::1");
    QTest::newRow("IPv6 per device") << QByteArray("<13>x") << QStringLiteral("fe80::1") << false << false
                                     << QStringLiteral("T  fe80::1  user.notice    x\n") << QStringLiteral("fe80::1");

    const QString h9 = header(s9, QStringLiteral("user.notice"), false);
    const QString tags = QStringLiteral("[S=7] [SID=ab] ");
    // Leading bracket tags are printed once, and the following lines are indented past them: 39
    // columns plus 15 for the tags. The pair #015#012 is a single break, so three lines come out
    // and not four.
    QTest::newRow("octal markers with tags")
        << QByteArray("<13>[S=7] [SID=ab] first#012second#015#012third") << s9 << false << false
        << h9 + tags + QStringLiteral("first\n") + indent(s9, false, int(tags.size())) + QStringLiteral("second\n")
               + indent(s9, false, int(tags.size())) + QStringLiteral("third\n")
        << s9;
    const QString in = indent(s9, false, 0);
    // A marker at the very end closes the last line and does not open an empty one; the blank
    // after a marker is not carried into the next line.
    QTest::newRow("caret M trailing") << QByteArray("<13>a^M b^M") << s9 << false << false
                                      << h9 + QStringLiteral("a\n") + in + QStringLiteral("b\n") << s9;
    QTest::newRow("caret M trailing blank") << QByteArray("<13>a^M b^M ") << s9 << false << false
                                            << h9 + QStringLiteral("a\n") + in + QStringLiteral("b\n") << s9;
    // Once octal markers are present, a backslash followed by n is ordinary text and is not split.
    // The escaped form counts only in the row below, where no octal marker occurs.
    QTest::newRow("octal wins over escaped") << QByteArray("<13>x#012y\\nz") << s9 << false << false
                                             << h9 + QStringLiteral("x\n") + in + QStringLiteral("y\\nz\n") << s9;
    // Blanks at both ends of the message are trimmed, but an empty line in the middle is kept as a
    // line holding just the indentation.
    QTest::newRow("escaped line feeds trimmed") << QByteArray("<13> x\\ny\\n\\nz ") << s9 << false << false
                                                << h9 + QStringLiteral("x\n") + in + QStringLiteral("y\n") + in
                                                       + QStringLiteral("\n") + in + QStringLiteral("z\n")
                                                << s9;
    QTest::newRow("raw line feeds") << QByteArray("<13>x\ny\n") << s9 << false << false
                                    << h9 + QStringLiteral("x\n") + in + QStringLiteral("y\n") << s9;
    // Raw line breaks are honoured inside the parts that the markers produce, so both kinds of
    // break can occur in one message. The caret row below checks the same.
    QTest::newRow("raw line feeds inside octal parts")
        << QByteArray("<13>a#012b\nc") << s9 << false << false
        << h9 + QStringLiteral("a\n") + in + QStringLiteral("b\n") + in + QStringLiteral("c\n") << s9;
    QTest::newRow("raw line feeds inside caret parts")
        << QByteArray("<13>a\nb^M c") << s9 << false << false
        << h9 + QStringLiteral("a\n") + in + QStringLiteral("b\n") + in + QStringLiteral("c\n") << s9;
    // The views start a new line at each of these: they are line breaks of the message.
    QTest::newRow("lone carriage return") << QByteArray("<13>a\rb") << s9 << false << false
                                          << h9 + QStringLiteral("a\n") + in + QStringLiteral("b\n") << s9;
    QTest::newRow("carriage return and line feed, one break")
        << QByteArray("<13>a\r\nb\r\n") << s9 << false << false
        << h9 + QStringLiteral("a\n") + in + QStringLiteral("b\n") << s9;
    // The literal is split because b is a hexadecimal digit: written in one piece it would be read
    // as part of the \xa8 escape. The three bytes are U+2028 in UTF-8.
    QTest::newRow("line separator") << QByteArray("<13>a\xe2\x80\xa8"
                                                  "b")
                                    << s9 << false << false << h9 + QStringLiteral("a\n") + in + QStringLiteral("b\n")
                                    << s9;
    QTest::newRow("paragraph separator inside octal parts")
        << QByteArray("<13>a#012b\xe2\x80\xa9"
                      "c")
        << s9 << false << false << h9 + QStringLiteral("a\n") + in + QStringLiteral("b\n") + in + QStringLiteral("c\n")
        << s9;
    QTest::newRow("carriage return inside caret parts")
        << QByteArray("<13>a\rb^M c") << s9 << false << false
        << h9 + QStringLiteral("a\n") + in + QStringLiteral("b\n") + in + QStringLiteral("c\n") << s9;
    QTest::newRow("trailing line separator trimmed")
        << QByteArray("<13>a\xe2\x80\xa8") << s9 << false << false << h9 + QStringLiteral("a\n") << s9;
    // U+2026 shares its first two bytes with the line and paragraph separators, so the third byte
    // must be compared as well before breaking the line.
    QTest::newRow("other characters of that block stay")
        << QByteArray("<13>a\xe2\x80\xa6"
                      "b")
        << s9 << false << false << h9 + QStringLiteral("a\u2026b\n") << s9;
    QTest::newRow("unclosed tag before a carriage return")
        << QByteArray("<13>[S=1 a\rb") << s9 << false << false
        << h9 + QStringLiteral("[S=1 a\n") + in + QStringLiteral("b\n") << s9;
    // While a leading tag is not closed, the octal marker after it is not treated as a break and
    // the whole text stays on one line. The next row shows that a raw line feed still breaks, with
    // no extra indent for the open tag.
    QTest::newRow("unterminated tag") << QByteArray("<13>[S=1 a#012b") << s9 << false << false
                                      << h9 + QStringLiteral("[S=1 a#012b\n") << s9;
    QTest::newRow("unterminated tag before a line feed")
        << QByteArray("<13>[S=1 a\nb") << s9 << false << false
        << h9 + QStringLiteral("[S=1 a\n") + indent(s9, false, 0) + QStringLiteral("b\n") << s9;
    // Only the closed tag and its blank, 6 columns, count for the indent; the open bracket is
    // already text.
    QTest::newRow("closed tag, then unclosed one before a line feed")
        << QByteArray("<13>[S=1] [x a\nb") << s9 << false << false
        << h9 + QStringLiteral("[S=1] [x a\n") + indent(s9, false, 6) + QStringLiteral("b\n") << s9;
    // A byte that is not valid UTF-8 becomes the replacement character, and the text after it is
    // kept.
    QTest::newRow("invalid utf-8") << QByteArray("<13>a\xff"
                                                 "b")
                                   << s9 << false << false << h9 + QStringLiteral("a\uFFFDb\n") << s9;
}

void TestSyslogParser::displayLines()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, sender);
    QFETCH(bool, singleTab);
    QFETCH(bool, primed);
    QFETCH(QString, expected);
    QFETCH(QString, key);

    // The setting has the opposite sense of the column, hence the negation. It is written before
    // the parser is built, so it holds whether it is read at construction or later.
    applySettings({{QStringLiteral("Window/MultiTab"), !singleTab}});
    RecordingParser parser;
    // Gives the parser a remembered syslog message from this sender. The flush leaves that memory
    // in place, so a headerless datagram in the next batch still continues it. The priming batches
    // are freed and removed to keep the indexes below valid.
    if (primed) {
        parser.parse("<13>prime", sender);
        parser.flush();
        for (const SyslogBatch& b : std::as_const(parser.batches))
            delete b.text;
        parser.batches.clear();
    }
    parser.parse(data.constData(), sender);
    // Counts messages and not displayed lines: a datagram that spreads over three lines still
    // gives 1.
    QCOMPARE(parser.lineCount(), 1);
    parser.flush();
    // One device gives two batches: its own first, then the combined one, which is marked by an
    // empty key.
    QCOMPARE(parser.batches.size(), 2);
    QCOMPARE(parser.batches.at(0).deviceKey, key);
    QCOMPARE(maskTime(*parser.batches.at(0).text), expected);
    QCOMPARE(*parser.batches.at(1).text, *parser.batches.at(0).text);
    QVERIFY(parser.batches.at(1).deviceKey.isEmpty());
    QCOMPARE(parser.batches.at(1).lines, 1);
}

void TestSyslogParser::headerlessData_data()
{
    // Datagrams in arrival order as "sender|data"; the combined text and the device keys after.
    QTest::addColumn<QStringList>("datagrams");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("keys");

    const QString more = QString(45, QLatin1Char(' ')) + QStringLiteral("more\n");
    auto program = [](const char* source) -> QString {
        return header(QLatin1StringView(source), QStringLiteral("local7.info"), false) + QStringLiteral("more\n");
    };
    // The two datagrams come from the same sender, so the second is laid out as a continuation
    // without a header of its own.
    QTest::newRow("continues its sender")
        << QStringList{u"10.0.0.7|<13>first"_qs, u"10.0.0.7|more"_qs}
        << QStringLiteral("T  10.0.0.7  user.notice    first\n") + more << QStringList{u"10.0.0.7"_qs};
    QTest::newRow("another sender's message is not continued")
        << QStringList{u"10.0.0.9|<13>first"_qs, u"10.0.0.7|more"_qs}
        << QStringLiteral("T  10.0.0.9  user.notice    first\n") + program("10.0.0.7")
        << QStringList{u"10.0.0.9"_qs, u"10.0.0.7"_qs};
    // The memory is kept by datagram sender, after the mapped prefix is removed, but holds the
    // source that was displayed. The second datagram names no host and still lands under 10.1.1.5.
    QTest::newRow("continues under the header host")
        << QStringList{u"10.0.0.9|<13>Oct 11 22:14:15 10.1.1.5 first"_qs, u"::ffff:10.0.0.9|more"_qs}
        << QStringLiteral("T  10.1.1.5  user.notice    first\n") + more << QStringList{u"10.1.1.5"_qs};
    QTest::newRow("senders interleaved")
        << QStringList{u"10.0.0.9|<13>a"_qs, u"10.0.0.7|<13>b"_qs, u"10.0.0.9|more"_qs, u"10.0.0.8|more"_qs}
        << QStringLiteral("T  10.0.0.9  user.notice    a\nT  10.0.0.7  user.notice    b\n") + more + program("10.0.0.8")
        << QStringList{u"10.0.0.9"_qs, u"10.0.0.7"_qs, u"10.0.0.8"_qs};
}

void TestSyslogParser::headerlessData()
{
    QFETCH(QStringList, datagrams);
    QFETCH(QString, expected);
    QFETCH(QStringList, keys);

    RecordingParser parser;
    for (const QString& d : std::as_const(datagrams)) {
        const qsizetype bar = d.indexOf(QLatin1Char('|'));
        // Both the sender and the data are cut at the first bar. The UTF-8 bytes are a temporary
        // that lives until the call returns, so the pointer is good only for the duration of
        // parse().
        parser.parse(d.mid(bar + 1).toUtf8().constData(), d.left(bar));
    }
    parser.flush();
    QStringList got;
    // Skips the combined batch, leaving only the device batches in delivery order.
    for (const SyslogBatch& b : std::as_const(parser.batches))
        if (!b.deviceKey.isEmpty())
            got << b.deviceKey;
    QCOMPARE(got, keys);
    QCOMPARE(maskTime(*parser.batches.constLast().text), expected);
}

void TestSyslogParser::filters_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("expectedText"); // masked text of all lines, empty when dropped

    const QString s1 = QStringLiteral("10.0.0.1");
    const QString s5 = QStringLiteral("10.0.0.5");
    const QString key = QStringLiteral("Syslog/");
    // Makes a one-entry map with the group prefix already in the key, so rows name only the last
    // part.
    auto on = [&](const char* k, const QVariant& v) { return QVariantMap{{key + QLatin1StringView(k), v}}; };
    // Entries of the second map win when both hold the same key. The first is taken by value, so
    // shared base maps such as ipOn stay unchanged.
    auto merge = [](QVariantMap a, const QVariantMap& b) {
        a.insert(b);
        return a;
    };
    const QString h1 = header(s1, QStringLiteral("user.notice"), false);
    const QString h5 = header(s5, QStringLiteral("user.notice"), false);

    const QVariantMap ipOn = on("IpFilter", true);
    QTest::newRow("empty lists receive") << ipOn << QByteArray("<13>x") << s5 << h5 + QStringLiteral("x\n");
    const QVariantMap allow4 = merge(ipOn, on("AllowedIPs", QStringLiteral("10.0.0.1; 10.0.0.2,10.0.0.3|10.0.0.4")));
    QTest::newRow("allow list rejects others") << allow4 << QByteArray("<13>x") << s5 << QString();
    QTest::newRow("allow list, last entry")
        << allow4 << QByteArray("<13>x") << QStringLiteral("10.0.0.4")
        << header(QStringLiteral("10.0.0.4"), QStringLiteral("user.notice"), false) + QStringLiteral("x\n");
    QTest::newRow("lists off when filter off")
        << on("AllowedIPs", s1) << QByteArray("<13>x") << s5 << h5 + QStringLiteral("x\n");
    // An address in both lists is dropped: the block list wins.
    QTest::newRow("in both lists") << merge(allow4, on("BlockedIPs", s1)) << QByteArray("<13>x") << s1 << QString();
    QTest::newRow("block list only") << merge(ipOn, on("BlockedIPs", s5)) << QByteArray("<13>x") << s5 << QString();
    QTest::newRow("block list, other source")
        << merge(ipOn, on("BlockedIPs", s5)) << QByteArray("<13>x") << s1 << h1 + QStringLiteral("x\n");
    QTest::newRow("relayed, judged by header host")
        << merge(ipOn, on("AllowedIPs", s1)) << QByteArray("<13>Oct 11 22:14:15 10.0.0.1 x")
        << QStringLiteral("10.0.0.9") << h1 + QStringLiteral("x\n");
    QTest::newRow("relayed, header host blocked")
        << merge(ipOn, on("BlockedIPs", s1)) << QByteArray("<13>Oct 11 22:14:15 10.0.0.1 x")
        << QStringLiteral("10.0.0.9") << QString();
    QTest::newRow("headerless from rejected sender")
        << merge(ipOn, on("BlockedIPs", s5)) << QByteArray("hello") << s5 << QString();
    QTest::newRow("headerless from allowed sender")
        << merge(ipOn, on("BlockedIPs", s5)) << QByteArray("hello") << s1
        << header(s1, QStringLiteral("local7.info"), false) + QStringLiteral("hello\n");

    const QVariantMap rf = on("ReceiveFilter", true);
    QTest::newRow("block pattern") << merge(rf, on("BlockedReceivePattern", QStringLiteral("INV")))
                                   << QByteArray("<13>INVITE") << s1 << QString();
    // Matching is case sensitive, so inv does not match INVITE.
    QTest::newRow("block pattern, no match") << merge(rf, on("BlockedReceivePattern", QStringLiteral("inv")))
                                             << QByteArray("<13>INVITE") << s1 << h1 + QStringLiteral("INVITE\n");
    // A pattern that does not compile switches the text filter off, so the message is received and
    // not lost.
    QTest::newRow("invalid pattern is off") << merge(rf, on("BlockedReceivePattern", QStringLiteral("(")))
                                            << QByteArray("<13>(x") << s1 << h1 + QStringLiteral("(x\n");
    QTest::newRow("pattern without switch")
        << on("BlockedReceivePattern", QStringLiteral("x")) << QByteArray("<13>x") << s1 << h1 + QStringLiteral("x\n");
    // Mode 1 turns the same pattern setting round: lines that match are kept and the others
    // dropped.
    const QVariantMap allowInvite =
        merge(merge(rf, on("BlockedReceivePattern", QStringLiteral("INVITE"))), on("ReceiveFilterMode", 1));
    QTest::newRow("allow mode drops others") << allowInvite << QByteArray("<13>BYE") << s1 << QString();
    QTest::newRow("allow mode keeps match")
        << allowInvite << QByteArray("<13>INVITE x") << s1 << h1 + QStringLiteral("INVITE x\n");
    // The filter judges each line of a message on its own. BYE disappears from the middle, and the
    // remaining lines keep the layout they would have had.
    QTest::newRow("allow mode, lines of a message")
        << allowInvite << QByteArray("<13>[S=1] INVITE a#012BYE#012INVITE b") << s1
        << h1 + QStringLiteral("[S=1] INVITE a\n") + indent(s1, false, 6) + QStringLiteral("INVITE b\n");
    // The pattern is tried on the text after the tags, which is why ^first matches behind [S=1].
    // The header goes with the blocked first line, so what remains starts with the indentation, 6
    // columns of it for the dropped tag.
    QTest::newRow("first line blocked") << merge(rf, on("BlockedReceivePattern", QStringLiteral("^first")))
                                        << QByteArray("<13>[S=1] first#012second") << s1
                                        << indent(s1, false, 6) + QStringLiteral("second\n");
    // A stored mode outside Block and Allow reads as the default, Block.
    QTest::newRow("unknown mode is Block")
        << merge(merge(rf, on("BlockedReceivePattern", QStringLiteral("x"))), on("ReceiveFilterMode", 2))
        << QByteArray("<13>x") << s1 << QString();
    // Headerless lines skip the text filter but not the address lists, as the rejected sender
    // above shows.
    QTest::newRow("headerless passes the text filter")
        << merge(rf, on("BlockedReceivePattern", QStringLiteral("hello"))) << QByteArray("hello") << s1
        << header(s1, QStringLiteral("local7.info"), false) + QStringLiteral("hello\n");

    QTest::newRow("mask 255 keeps crit") << QVariantMap() << QByteArray("<10>x") << s1
                                         << header(s1, QStringLiteral("user.crit"), false) + QStringLiteral("x\n");
    // Bit n of the mask stands for severity n. The priority 10 is 1 * 8 + 2, so clearing the bit
    // with value 4 drops it; likewise 127 lacks the bit for severity 7, debug.
    QTest::newRow("crit bit clear") << on("ReceiveSeverities", 255 & ~4) << QByteArray("<10>x") << s1 << QString();
    QTest::newRow("127 drops debug") << on("ReceiveSeverities", 127) << QByteArray("<15>x") << s1 << QString();
    // A line without a priority is not subject to the severity mask and is received even when all
    // bits are off.
    QTest::newRow("mask 0, program lines stay")
        << on("ReceiveSeverities", 0) << QByteArray("plain") << s1
        << header(s1, QStringLiteral("local7.info"), false) + QStringLiteral("plain\n");
}

void TestSyslogParser::filters()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QByteArray, data);
    QFETCH(QString, sender);
    QFETCH(QString, expectedText);

    applySettings(settings);
    RecordingParser parser;
    parser.parse(data.constData(), sender);
    QCOMPARE(parser.lineCount(), expectedText.isEmpty() ? 0 : 1);
    // A dropped syslog message must not count as seen, and neither must a headerless one that was
    // kept.
    QCOMPARE(parser.hasSeenSyslog(), !expectedText.isEmpty() && data.startsWith('<'));
    parser.flush();
    if (expectedText.isEmpty()) {
        // When everything was filtered out, flush() delivers no batch at all, not even an empty
        // combined one.
        QVERIFY(parser.batches.isEmpty());
        return;
    }
    QCOMPARE(parser.batches.size(), 2);
    QCOMPARE(maskTime(*parser.batches.constLast().text), expectedText);
}

void TestSyslogParser::counters()
{
    RecordingParser parser;
    parser.parse("<11>err", QStringLiteral("10.0.0.1")); // user.err
    parser.parse("<8>emerg", QStringLiteral("10.0.0.1")); // user.emerg
    parser.parse("<12>warn", QStringLiteral("10.0.0.1")); // user.warning
    parser.parse("<13>notice", QStringLiteral("10.0.0.1"));
    parser.parse("", QStringLiteral("10.0.0.1")); // nothing
    // Local messages are counted and buffered without passing through addMessage(), so they are
    // missing from the recorded list below.
    parser.addLocalMessage("report", QStringLiteral("10.0.0.1"), true, QLatin1StringView("local7.info"));
    parser.addLocalMessage("bad", QStringLiteral("10.0.0.1"), true, QLatin1StringView("syslog.err"));
    // Consists of control characters only, so no text remains: it adds neither a line nor a
    // warning to the counts.
    parser.addLocalMessage("\x01\x02", QStringLiteral("10.0.0.1"), true, QLatin1StringView("syslog.warning"));
    // Four parsed messages with text plus two local ones; the empty datagram and the one made of
    // control characters add nothing.
    QCOMPARE(parser.lineCount(), 6);
    // Severities up to err count as errors: the emerg message, the err message and the local
    // syslog.err one.
    QCOMPARE(parser.errorCount(), 3);
    QCOMPARE(parser.warningCount(), 1);
    QCOMPARE(parser.messages.size(), 4);
    QCOMPARE(parser.messages.at(0).facility, 1);

    parser.flush();
    QCOMPARE(parser.batches.size(), 2);
    const SyslogBatch& all = parser.batches.at(1);
    QCOMPARE(all.lines, 6);
    QCOMPARE(all.errors, 3);
    QCOMPARE(all.warnings, 1);
    // The totals travel only with the combined batch. Device batches report zero, so a receiver
    // adding up all batches does not count lines twice.
    QCOMPARE(parser.batches.at(0).lines, 0);
    QCOMPARE(parser.lineCount(), 0);
    // The severity passed to addLocalMessage() decides the counter, while the line itself is
    // labelled local7.info.
    QVERIFY(maskTime(*all.text).contains(QStringLiteral("T  10.0.0.1  local7.info    bad\n")));

    parser.flush(); // nothing collected: nothing delivered
    QCOMPARE(parser.batches.size(), 2);
}

void TestSyslogParser::batchesPerDevice()
{
    RecordingParser parser;
    // The suffix is added to the device keys only. The source in the displayed lines and the empty
    // key of the combined batch stay as they are.
    parser.setDeviceKeySuffix(QStringLiteral("-tcp"));
    parser.parse("<13>a1", QStringLiteral("10.0.0.1"));
    parser.parse("<13>b1", QStringLiteral("10.0.0.2"));
    parser.parse("<13>a2", QStringLiteral("10.0.0.1"));
    parser.flush();
    QCOMPARE(parser.batches.size(), 3);
    QCOMPARE(parser.batches.at(0).deviceKey, QStringLiteral("10.0.0.1-tcp"));
    QCOMPARE(parser.batches.at(1).deviceKey, QStringLiteral("10.0.0.2-tcp"));
    QCOMPARE(parser.batches.at(2).deviceKey, QString());
    QCOMPARE(parser.batches.at(0).lines, 0);
    QCOMPARE(parser.batches.at(2).lines, 3);
    // Both lines of the first device are gathered in one batch, although another device's line
    // arrived between them.
    QCOMPARE(parser.batches.at(0).text->count(QLatin1Char('\n')), 2);
    const QString all = maskTime(*parser.batches.at(2).text);
    QCOMPARE(all, QStringLiteral("T  10.0.0.1  user.notice    a1\nT  10.0.0.2  user.notice    b1\n"
                                 "T  10.0.0.1  user.notice    a2\n"));
}

void TestSyslogParser::batchTexts_data()
{
    // Appends as "key:text" (empty key: ":text"); expected batches as "key=text|text".
    QTest::addColumn<QStringList>("appends");
    QTest::addColumn<QStringList>("expected");

    // Calls appendText() directly, without parsing. With a single device the combined text equals
    // the device text; the further rows make the two differ, once by a second device and twice by
    // a line with an empty key, which goes into the combined text alone.
    QTest::newRow("one device") << QStringList{u"A:1"_qs, u"A:2"_qs} << QStringList{u"A=1|2"_qs, u"=1|2"_qs};
    QTest::newRow("second device later") << QStringList{u"A:1"_qs, u"A:2"_qs, u"B:3"_qs, u"A:4"_qs}
                                         << QStringList{u"A=1|2|4"_qs, u"B=3"_qs, u"=1|2|3|4"_qs};
    QTest::newRow("combined-only line") << QStringList{u"A:1"_qs, u":2"_qs, u"A:3"_qs}
                                        << QStringList{u"A=1|3"_qs, u"=1|2|3"_qs};
    QTest::newRow("combined-only first") << QStringList{u":1"_qs, u"A:2"_qs} << QStringList{u"A=2"_qs, u"=1|2"_qs};
}

void TestSyslogParser::batchTexts()
{
    QFETCH(QStringList, appends);
    QFETCH(QStringList, expected);
    // Runs the appends twice, each time with a fresh parser. The second round also asks for a
    // writable device buffer before the flush, and the result must be the same.
    for (int round = 0; round < 2; ++round) {
        RecordingParser parser;
        for (const QString& a : std::as_const(appends)) {
            const qsizetype colon = a.indexOf(QLatin1Char(':'));
            // The bar closes each text so that the single appends remain visible in the joined
            // result; the last one is chopped off again before comparing.
            parser.appendText(a.mid(colon + 1) + QLatin1Char('|'), a.left(colon));
        }
        if (round == 1) // writing through deviceBuffer() must not touch a shared text
            parser.deviceBuffer(appends.first().left(appends.first().indexOf(QLatin1Char(':'))))->append(QString());
        parser.flush();
        QStringList got;
        for (const SyslogBatch& b : std::as_const(parser.batches)) {
            QString text = *b.text;
            text.chop(1);
            got.append(b.deviceKey + QLatin1Char('=') + text);
        }
        QCOMPARE(got, expected);
    }
    // Texts shared between batches stay independent for their owners.
    RecordingParser parser;
    parser.appendText(u"x\n"_qs, u"A"_qs);
    parser.flush();
    QCOMPARE(parser.batches.size(), 2);
    // Changes one delivered text and checks that the other, which had equal content, does not
    // change with it. Receivers may therefore edit or free their batch independently.
    parser.batches[0].text->append(u"more"_qs);
    QCOMPARE(*parser.batches.at(1).text, u"x\n"_qs);
}

// Each row gives a text and what must be left of it after the relay prefix is skipped. If a later
// part of the prefix does not fit, only the bracketed part is removed and the cursor goes back to
// just behind it.
void TestSyslogParser::relayHeader_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("rest");

    QTest::newRow("no prefix") << QByteArray("ls x") << QByteArray("ls x");
    QTest::newRow("no closing bracket") << QByteArray("ls[12 x") << QByteArray("ls[12 x");
    QTest::newRow("bracket only") << QByteArray("ls[]: text without colon here")
                                  << QByteArray("text without colon here");
    // The first word has 21 letters before its colon, which is beyond the distance searched, so
    // the word is kept as text.
    QTest::newRow("colon too far") << QByteArray("ls[3] abcdefghijklmnopqrstu: x")
                                   << QByteArray("abcdefghijklmnopqrstu: x");
    QTest::newRow("no embedded priority") << QByteArray("ls[3]: dev:1 word rest") << QByteArray("dev:1 word rest");
    // Everything up to and including the embedded priority is skipped, and here app:x and y as
    // well. In the next row the words after the priority hold no colon and stay.
    QTest::newRow("full prefix") << QByteArray("ls[7]: dev:1 a <14> app:x y rest") << QByteArray("rest");
    QTest::newRow("full prefix, no second word")
        << QByteArray("ls[7]: dev:1 a <14> plain text") << QByteArray("plain text");
    QTest::newRow("ends early") << QByteArray("ls[7]: dev:") << QByteArray("dev:");
    // The data ends inside the embedded priority. The cursor must stop at the terminator and not
    // behind it, which gives an empty rest.
    QTest::newRow("ends in priority") << QByteArray("ls[7]: d:1 a <14") << QByteArray("");
}

void TestSyslogParser::relayHeader()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, rest);
    // The cursor points into text and is moved by the call, so text must stay alive and unchanged
    // until the rest has been compared.
    const char* cursor = text.constData();
    SyslogParser::skipRelayHeader(cursor);
    QCOMPARE(QByteArray(cursor), rest);

    // Inside a message, the prefix goes and the rest is the text.
    RecordingParser parser;
    parser.parse(QByteArray("<13>" + text).constData(), QStringLiteral("10.0.0.1"));
    // value() returns an empty array when nothing was recorded, so the row with an empty rest
    // compares cleanly where at() would assert.
    QCOMPARE(parser.sequenceTexts.value(0), rest);
}

void TestSyslogParser::sequenceNumbers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("numbered");
    QTest::addColumn<uint>("seq");

    QTest::newRow("plain") << QByteArray("[S=12345] x") << true << 12345u;
    QTest::newRow("no digits") << QByteArray("[S=] x") << true << 0u;
    // The number is 2^32 + 1. It wraps round in 32 bits and leaves 1, and the row below has the
    // largest value that still fits.
    QTest::newRow("wraps") << QByteArray("[S=4294967297]") << true << 1u;
    QTest::newRow("largest") << QByteArray("[S=4294967295]") << true << 4294967295u;
    QTest::newRow("other tag") << QByteArray("[SID=1]") << false << 77u;
    // Ends before the equals sign, so the check has to stop at the terminator.
    QTest::newRow("short") << QByteArray("[S") << false << 77u;
}

void TestSyslogParser::sequenceNumbers()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, numbered);
    QFETCH(uint, seq);
    // A value that no numbered row yields: finding 77 afterwards shows that a failed parse leaves
    // the output untouched.
    uint out = 77;
    QCOMPARE(SyslogParser::parseSeqNum(text.constData(), &out), numbered);
    QCOMPARE(out, seq);
}

void TestSyslogParser::randomBytes()
{
    // Arbitrary bytes must never read past the terminator nor leave a line without its layout.
    RecordingParser parser;
    // The fixed seed makes every run use the same inputs, so a failure can be repeated.
    QRandomGenerator rng(1234);
    // Mostly bytes the parser gives a meaning to, such as brackets, digits, tag letters, line
    // break markers and the first byte of a UTF-8 pair, so random strings reach its branches far
    // more often than evenly spread bytes would.
    const char alphabet[] = "<>0123456789[]S=:.- ^M#\\nls\n\tT1Z\xc3\xff";
    for (int i = 0; i < 20000; ++i) {
        const int length = int(rng.bounded(60));
        QByteArray data(length, Qt::Uninitialized);
        // sizeof counts the terminator of the literal, so one is taken off. A zero byte in the
        // data would end the datagram early.
        for (int k = 0; k < length; ++k)
            data[k] = alphabet[rng.bounded(int(sizeof(alphabet) - 1))];
        // About half of the inputs get a valid priority, because purely random ones seldom form
        // one and would mainly test the headerless path.
        if (rng.bounded(2))
            data.prepend("<13>");
        {
            // A fresh parser for each input has no earlier message to continue and ties a failure
            // to the exact bytes, which are printed percent-encoded. A line starting with < would
            // have neither header nor indentation.
            RecordingParser one;
            one.parse(data.constData(), QStringLiteral("10.0.0.1"));
            one.flush();
            for (const SyslogBatch& b : std::as_const(one.batches))
                for (const QString& l : b.text->split(QLatin1Char('\n')))
                    QVERIFY2(!l.startsWith(QLatin1Char('<')), data.toPercentEncoding().constData());
        }
        // The shared parser sees the same inputs one after another, so state carried over from
        // earlier messages is exercised too. Flushing past 200 lines spreads this over many
        // batches.
        parser.parse(data.constData(), QStringLiteral("10.0.0.1"));
        if (parser.lineCount() > 200)
            parser.flush();
    }
    parser.flush();
    for (const SyslogBatch& b : std::as_const(parser.batches)) {
        // Batches are joined one after another in a view, so a text without a final line feed
        // would run into the next one.
        QVERIFY(b.text->endsWith(QLatin1Char('\n')));
        const QStringList lines = b.text->split(QLatin1Char('\n'));
        for (const QString& l : lines)
            QVERIFY2(!l.startsWith(QLatin1Char('<')), qPrintable(*b.text));
    }
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc include that follows
// is required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSyslogParser)
#include "tst_syslogparser.moc"
