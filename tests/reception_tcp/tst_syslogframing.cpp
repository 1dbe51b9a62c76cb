/*
 * Feeds byte streams to a framer that splits them into syslog messages, either by a leading octet
 * count or by line ends, and checks which frames come out and when. The framer is used in one
 * order throughout: append() some bytes, call next() until it returns false, and at the end of the
 * stream call finish() and drain once more. Besides the table of short streams there is a long
 * mixed stream fed one byte at a time and a line that exceeds the length limit.
 */
#include "reception/SyslogFraming.h"

#include <QTest>

class TestSyslogFraming final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void frames_data();
    void frames();
    void byteByByte();
    void endlessLineIsCut();
};

void TestSyslogFraming::frames_data()
{
    // Pieces are appended one by one; each expected entry is "piece index|frame", the piece
    // after which the frame comes out ("end" after finish()).
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArrayList>("expected");

    // The count covers the line feed inside: 14 bytes, the line feed, then 8 bytes make 23.
    const QByteArray msg23("<13>first line\nsecond!!");
    QVERIFY(msg23.size() == 23);
    QTest::newRow("octet count with line feed inside") << QByteArrayList{"23 " + msg23} << QByteArrayList{"0|" + msg23};
    QTest::newRow("crlf line") << QByteArrayList{"<13>hello\r\n"} << QByteArrayList{"0|<13>hello"};
    QTest::newRow("lf lines") << QByteArrayList{"<13>one\n<13>two\n"} << QByteArrayList{"0|<13>one", "0|<13>two"};
    // Counts of up to seven digits, up to the 1 MiB a line may have; longer ones are lines.
    const QByteArray big = "<13>" + QByteArray(12000 - 4, 'x');
    // 12000 bytes are announced but 7000 arrive first, so nothing comes out at piece 0. Piece 1
    // brings the other 5000 and a whole second message of 6 bytes, hence two frames at index 1.
    QTest::newRow("five-digit count, then more")
        << QByteArrayList{"12000 " + big.left(7000), big.mid(7000) + "6 <13>ab"}
        << QByteArrayList{"1|" + big, "1|<13>ab"};
    const QByteArray mib = "<13>" + QByteArray(SyslogFraming::kMaxLineLength - 4, 'y');
    QTest::newRow("seven-digit count of 1 MiB")
        << QByteArrayList{"1048576 " + mib + "<13>next\n"} << QByteArrayList{"0|" + mib, "0|<13>next"};
    // One more than the limit, so the number is no longer taken as a count and stays in the text
    // of the line.
    QTest::newRow("count above 1 MiB is a line") << QByteArrayList{"1048577 abc\n"} << QByteArrayList{"0|1048577 abc"};
    QTest::newRow("eight digits are a line") << QByteArrayList{"10000000 abc\n"} << QByteArrayList{"0|10000000 abc"};
    QTest::newRow("zero length is a line") << QByteArrayList{"0 abcdef\n"} << QByteArrayList{"0|0 abcdef"};
    QTest::newRow("digits without blank") << QByteArrayList{"12345\n"} << QByteArrayList{"0|12345"};
    // Even the count is split: 1 and 0 make 10, which is complete with piece 3. The last message
    // announces 12 bytes and has 7, so it waits for finish().
    QTest::newRow("octet frame in pieces")
        << QByteArrayList{"1", "0 <13>", "abc", "de!", "12 <13>two"} << QByteArrayList{"3|<13>abcde!", "end|<13>two"};
    QTest::newRow("counted then line then counted")
        << QByteArrayList{"6 <13>ab<13>line\n", "4 <1>x"} << QByteArrayList{"0|<13>ab", "0|<13>line", "1|<1>x"};
    // The four bytes of abc and its line feed are held back until more data or finish() comes,
    // while the five bytes of the next line come out at once.
    QTest::newRow("short final line waits")
        << QByteArrayList{"<13>x\nabc\n", "<1>y\n"} << QByteArrayList{"0|<13>x", "1|abc", "1|<1>y"};
    QTest::newRow("short final line at end") << QByteArrayList{"abc\n"} << QByteArrayList{"end|abc"};
    QTest::newRow("empty lines skipped") << QByteArrayList{"\n\r\n\nabcde\n"} << QByteArrayList{"0|abcde"};
    QTest::newRow("unterminated last line at end")
        << QByteArrayList{"<13>one\n<13>last"} << QByteArrayList{"0|<13>one", "end|<13>last"};
    QTest::newRow("cut-off counted message at end") << QByteArrayList{"20 <13>cut"} << QByteArrayList{"end|<13>cut"};
    QTest::newRow("nothing left at end") << QByteArrayList{"<13>one\n"} << QByteArrayList{"0|<13>one"};
}

void TestSyslogFraming::frames()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArrayList, expected);

    SyslogFraming framing;
    QByteArrayList got;
    QByteArray frame;
    for (int i = 0; i < pieces.size(); ++i) {
        framing.append(pieces[i]);
        // Draining after every piece is what makes the recorded index mean the piece that
        // completed the frame.
        while (framing.next(frame))
            got << QByteArray::number(i) + '|' + frame;
    }
    framing.finish();
    while (framing.next(frame))
        got << "end|" + frame;
    QCOMPARE(got, expected);
    QCOMPARE(framing.pending(), 0);
}

void TestSyslogFraming::byteByByte()
{
    QByteArrayList messages;
    QByteArray stream;
    // Odd numbers are sent with a count, even ones as lines. Every third message has a second
    // line, which a counted message keeps; in a plain line the line feed would end the frame, so
    // it becomes a blank. Message 3 is counted with its line feed, message 6 is one line ending in
    // CRLF.
    for (int i = 0; i < 300; ++i) {
        QByteArray m = "<13>message " + QByteArray::number(i) + (i % 3 ? "" : "\nwith a second line");
        if (i % 2) {
            stream += QByteArray::number(m.size()) + ' ' + m;
        } else {
            m.replace('\n', ' ');
            stream += m + (i % 4 ? "\r\n" : "\n");
        }
        messages << m;
    }
    SyslogFraming framing;
    QByteArrayList got;
    QByteArray frame;
    for (char c : std::as_const(stream)) {
        // Single bytes split every count, CRLF pair and message at every possible place.
        framing.append(&c, 1);
        while (framing.next(frame))
            got << frame;
    }
    QCOMPARE(got.size(), messages.size());
    QCOMPARE(got, messages);
}

void TestSyslogFraming::endlessLineIsCut()
{
    SyslogFraming framing;
    QByteArray frame;
    const QByteArray block(64 * 1024, 'x');
    // With a limit of 1 MiB this appends 15 blocks of 64 KiB, one short of the limit, and no frame
    // may come out yet.
    for (qsizetype sent = 0; sent < SyslogFraming::kMaxLineLength - block.size(); sent += block.size()) {
        framing.append(block);
        QVERIFY(!framing.next(frame));
    }
    // The sixteenth block reaches the limit exactly. The line is cut there and the rest, tail,
    // becomes a frame of its own; no byte is dropped.
    framing.append(block + "tail\n<13>next\n");
    QVERIFY(framing.next(frame));
    QCOMPARE(frame, QByteArray(SyslogFraming::kMaxLineLength, 'x'));
    QVERIFY(framing.next(frame));
    QCOMPARE(frame, QByteArray("tail"));
    QVERIFY(framing.next(frame));
    QCOMPARE(frame, QByteArray("<13>next"));
}

QTEST_GUILESS_MAIN(TestSyslogFraming)
#include "tst_syslogframing.moc"
