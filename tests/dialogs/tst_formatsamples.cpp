/*
 * Checks the samples printed on the formats help page against the real detection and conversion
 * code. The data function cuts each sample out of the page resource, undoes its HTML escaping and
 * pairs it with the format its title stands for. The test detects the format from a buffer holding
 * the sample, rewinds that buffer and feeds its lines to the converter supplied by the same
 * detector.
 */
#include "import/ImportState.h"
#include "import/LineReader.h"
#include "import/formats/FormatDetector.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

// The samples on the formats page must be what the program really recognises.
class TestFormatSamples final : public QObject
{
    Q_OBJECT

private:
    static QString unescape(QString text)
    {
        text.replace(QLatin1String("&lt;"), QLatin1String("<"));
        text.replace(QLatin1String("&gt;"), QLatin1String(">"));
        text.replace(QLatin1String("&quot;"), QLatin1String("\""));
        // Ampersands come last: "&amp;lt;" has to end as the text "&lt;", and decoding them first
        // would turn it into "<".
        text.replace(QLatin1String("&amp;"), QLatin1String("&"));
        return text;
    }

private Q_SLOTS:
    void samples_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<int>("format");
        QFile file(QStringLiteral(":/help/formats.html"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        // The lazy body stops at the nearest closing tag, and the dot has to match newlines
        // because a sample may span several lines.
        static const QRegularExpression pre(QStringLiteral("<pre class=\"sample\" title=\"(\\w+)\">(.*?)</pre>"),
                                            QRegularExpression::DotMatchesEverythingOption);
        const QHash<QString, LogFormat> formats{
            {QStringLiteral("LOG"), LogFormat::Standard},    {QStringLiteral("TIMEONLY"), LogFormat::TimeOnly},
            {QStringLiteral("CSV"), LogFormat::Table},       {QStringLiteral("TSV"), LogFormat::Table},
            {QStringLiteral("HADRIX"), LogFormat::Hadrix},   {QStringLiteral("WEB"), LogFormat::LegacyWeb},
            {QStringLiteral("TAGS"), LogFormat::TagLines},   {QStringLiteral("SL4NT"), LogFormat::Sl4nt},
            {QStringLiteral("TSHARK"), LogFormat::PcapText},
        };
        QStringList seen;
        for (const QRegularExpressionMatch& m : pre.globalMatch(html)) {
            const QString name = m.captured(1);
            QVERIFY2(formats.contains(name), qPrintable(name));
            seen.append(name);
            QTest::newRow(qPrintable(name)) << unescape(m.captured(2)) << int(formats.value(name));
        }
        // Unknown names have already failed above, so a smaller count here means that a listed
        // format has no sample on the page.
        QCOMPARE(seen.size(), formats.size());
    }

    void samples()
    {
        QFETCH(QString, sample);
        QFETCH(int, format);
        QByteArray bytes = sample.toUtf8() + '\n';
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        LineReader reader(nullptr, &buffer, false);
        ImportState state;
        ConversionContext context(true, 1, state);
        FormatDetector chain(context);
        const FormatDetector::Detection detection = chain.detect(reader);
        // A sample's first line decides its format.
        QCOMPARE(int(detection.format), format);
        QCOMPARE(detection.skip, 0);
        // And every line of it is read as the page says: as a message or as a line of one.
        QVERIFY(buffer.seek(0));
        LineReader lines(nullptr, &buffer, false);
        LineFormat& converter = chain.converter(detection.format);
        QCOMPARE(int(converter.format()), format);
        QString host;
        int messages = 0;
        for (;;) {
            QString line = lines.readLine();
            // The end is tested after the read, so the line returned when it is reached is not
            // converted.
            if (lines.atEnd())
                break;
            // The leading space is looked for after convert() has run; such a line belongs to a
            // message but does not count as one.
            if (converter.convert(line, host, lines) && !line.startsWith(u' '))
                ++messages;
        }
        QVERIFY(messages >= 1);
    }
};

QTEST_MAIN(TestFormatSamples)
#include "tst_formatsamples.moc"
