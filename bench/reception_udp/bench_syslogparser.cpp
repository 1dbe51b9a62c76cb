#include "mix.h"

#include "reception/AllocatorTuning.h"
#include "reception/SyslogBatch.h"
#include "reception/SyslogParser.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr double Target = 500000.0;

// The owner's side as cheap as it gets: batches are dropped at once.
class SinkParser final : public SyslogParser
{
protected:
    void deliverBatch(SyslogBatch& batch) override { delete batch.text; }
    void checkSequence(const char* message, int, const QString&) override
    {
        uint seq = 0;
        parseSeqNum(message, &seq);
    }
    void addMessage(const QString& text, int, const QString& source) override { appendText(text, source); }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tuneAllocatorForBatches();
    QTemporaryDir dir;
    Settings::initWithFile(dir.filePath(QStringLiteral("bench.ini")));

    const QList<QByteArray> mix = syslogMix(20000);
    qint64 bytes = 0;
    for (const QByteArray& d : mix)
        bytes += d.size();
    const QString sender = QStringLiteral("::ffff:10.1.2.3");
    const int rounds = 30;
    const qint64 total = qint64(mix.size()) * rounds;
    std::printf("mix: %lld datagrams, mean %.0f bytes\n", static_cast<long long>(mix.size()),
                double(bytes) / double(mix.size()));

    // The parser sets the allocator's thresholds when the first one is built: measure the floor
    // under the same conditions.
    SinkParser parser;

    // Floor: decoding each datagram and appending it to a text, the least any parser must do.
    QElapsedTimer t;
    t.start();
    {
        QString text;
        for (int r = 0; r < rounds; ++r) {
            for (const QByteArray& d : mix) {
                text += QString::fromUtf8(d);
                if (text.size() > 200000)
                    text = QString();
            }
        }
    }
    const double floorRate = double(total) / (double(t.nsecsElapsed()) / 1e9);

    t.restart();
    for (int r = 0; r < rounds; ++r) {
        for (const QByteArray& d : mix) {
            parser.parse(d.constData(), d.size(), sender);
            if (parser.lineCount() >= 500)
                parser.flush();
        }
    }
    parser.flush();
    const double rate = double(total) / (double(t.nsecsElapsed()) / 1e9);

    std::printf("parser: %.0f datagrams/s (%.1f MB/s in), %.2fx the 500000/s target\n", rate,
                rate * double(bytes) / double(mix.size()) / 1e6, rate / Target);
    std::printf("floor (decode + append only): %.0f datagrams/s; parser at %.3f of the floor\n", floorRate,
                rate / floorRate);
    return rate >= Target ? 0 : 1;
}
