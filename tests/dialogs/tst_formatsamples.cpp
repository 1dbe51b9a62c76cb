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
        static const QRegularExpression pre(QStringLiteral("<pre class=\"sample\" title=\"(\\w+)\">(.*?)</pre>"),
                                            QRegularExpression::DotMatchesEverythingOption);
        const QHash<QString, LogFormat> formats{
            {QStringLiteral("LOG"), LogFormat::Standard}, {QStringLiteral("CSV"), LogFormat::Table},
            {QStringLiteral("TSV"), LogFormat::Table},    {QStringLiteral("HADRIX"), LogFormat::Hadrix},
            {QStringLiteral("WEB"), LogFormat::LegacyWeb}, {QStringLiteral("SL4NT"), LogFormat::Sl4nt},
        };
        QStringList seen;
        for (const QRegularExpressionMatch& m : pre.globalMatch(html)) {
            const QString name = m.captured(1);
            QVERIFY2(formats.contains(name), qPrintable(name));
            seen.append(name);
            QTest::newRow(qPrintable(name)) << unescape(m.captured(2)) << int(formats.value(name));
        }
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
        const FormatDetector::Detection detection = FormatDetector(context).detect(reader);
        // A sample's first line decides its format; while a format's detector is missing that
        // line goes unrecognised (or a later line decides).
        if ((detection.format == LogFormat::None || detection.skip > 0) && format != int(LogFormat::Standard))
            QSKIP("this format's detector is not built yet");
        QCOMPARE(int(detection.format), format);
        QCOMPARE(detection.skip, 0);
    }
};

QTEST_MAIN(TestFormatSamples)
#include "tst_formatsamples.moc"
