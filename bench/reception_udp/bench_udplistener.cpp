/*
 * Searches for the highest rate of loopback datagrams that the UDP listener takes without loss,
 * and does the same for a bare recvmmsg loop to compare with. templates() turns the mix into
 * reusable bodies, and sendAtRate() spreads a rate over sender threads, which number the datagrams
 * afresh. runListener() and runBare() each start a receiver, put it under that load and wait until
 * everything is in or nothing more comes. main() climbs through the rates with them until one
 * loses datagrams or cannot be reached; the exit code depends on the listener's result alone.
 */
#include "mix.h"

#include "reception/AllocatorTuning.h"
#include "reception/SyslogBatch.h"
#include "reception/SyslogListener.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringMatcher>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr double Target = 150000.0;
// What one sending socket is given at most; more senders share a higher rate.
constexpr double SenderRate = 150000.0;
// Above 600000 msg/s the number stays at 4 and a sender's share grows beyond SenderRate: 1200000
// msg/s means 300000 each.
constexpr int MaxSenders = 4;

// Message bodies of the mix; numbered ones get a fresh sequence number when sent.
struct Template
{
    int priority = 13;
    bool numbered = false;
    QByteArray rest;
};

// Cuts the mix's datagrams into parts: "<142>[S=100000] [SID=..." gives priority 142, numbered
// true and a rest that starts at "[SID=", since + 2 drops the bracket and the space after it. A
// datagram without "[S=" keeps its text after the priority unchanged.
std::vector<Template> templates()
{
    std::vector<Template> out;
    for (const QByteArray& d : syslogMix(5000)) {
        Template t;
        const qsizetype close = d.indexOf('>');
        t.priority = d.mid(1, close - 1).toInt();
        QByteArray body = d.mid(close + 1);
        if (body.startsWith("[S=")) {
            t.numbered = true;
            body = body.mid(body.indexOf(']') + 2);
        }
        t.rest = body;
        out.push_back(t);
    }
    return out;
}

struct Sent
{
    qint64 count = 0;
    double seconds = 0; // from the first datagram to the last, over all senders
};

// One sender: `rate` datagrams per second for `seconds` from its own loopback address, so that
// every sender is a device with its own numbering. Bursts go out with sendmmsg.
qint64 sendFrom(int sender, quint16 port, double rate, double seconds, const std::vector<Template>& mix)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + uint32_t(sender)); // 127.0.0.2, .3, ...
    ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int sndbuf = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);

    constexpr int Burst = 64;
    // A buffer has to hold header and body together; the mix stays under 500 bytes. The kernel has
    // copied the data when sendmmsg returns, so the next burst can reuse the buffers.
    std::vector<std::vector<char>> buffers(Burst, std::vector<char>(2048));
    std::vector<iovec> iov(Burst);
    std::vector<mmsghdr> msgs(Burst);
    uint seq = 1000;
    uint cdrSeq = 1000; // devices number their local1 stream on its own
    // Senders start at places 0, 997, 1994 and 2991 of the mix, so they don't send the same bodies
    // in step.
    size_t next = size_t(sender) * 997;
    qint64 sent = 0;
    const auto start = std::chrono::steady_clock::now();
    const qint64 total = qint64(rate * seconds);
    while (sent < total) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // What should have gone out by now less what has: at 150000 msg/s, 1 ms after the start,
        // 150 datagrams are due, sent in bursts of at most 64. After a delay the loop catches up
        // without sleeping.
        const qint64 due = qMin(total, qint64(elapsed * rate)) - sent;
        if (due <= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        const int n = int(qMin<qint64>(due, Burst));
        for (int i = 0; i < n; ++i) {
            const Template& t = mix[next++ % mix.size()];
            char* b = buffers[size_t(i)].data();
            // 142 / 8 is 17, local1, which counts by itself; the other numbered datagrams share
            // seq. The reference lets the ++ below move the right counter, and unnumbered
            // datagrams move neither, since a skipped number would look like a lost message.
            uint& counter = t.priority / 8 == 17 ? cdrSeq : seq;
            int len = t.numbered ? std::snprintf(b, 64, "<%d>[S=%u] ", t.priority, counter++)
                                 : std::snprintf(b, 64, "<%d>", t.priority);
            std::memcpy(b + len, t.rest.constData(), size_t(t.rest.size()));
            len += int(t.rest.size());
            iov[size_t(i)] = {b, size_t(len)};
            msgs[size_t(i)] = {};
            msgs[size_t(i)].msg_hdr.msg_name = &to;
            msgs[size_t(i)].msg_hdr.msg_namelen = sizeof to;
            msgs[size_t(i)].msg_hdr.msg_iov = &iov[size_t(i)];
            msgs[size_t(i)].msg_hdr.msg_iovlen = 1;
        }
        int done = 0;
        // sendmmsg may take only part of the burst; the next call goes on at the first datagram
        // not yet sent.
        while (done < n) {
            const int r = ::sendmmsg(fd, msgs.data() + done, unsigned(n - done), 0);
            if (r <= 0)
                continue;
            done += r;
        }
        sent += n;
    }
    ::close(fd);
    return sent;
}

// Senders enough for the rate (one socket tops out well below a million datagrams a second),
// each with its share; what was sent and how long it really took.
Sent sendAtRate(quint16 port, double rate, double seconds, const std::vector<Template>& mix)
{
    const int senders = qBound(1, int(std::ceil(rate / SenderRate)), MaxSenders);
    std::vector<std::thread> threads;
    // Sized before the threads start and not changed after that: each thread writes its own
    // element, so no lock is needed, and the sum is read after the joins.
    std::vector<qint64> counts(size_t(senders), 0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < senders; ++i)
        threads.emplace_back([&, i] { counts[size_t(i)] = sendFrom(i, port, rate / senders, seconds, mix); });
    for (std::thread& t : threads)
        t.join();
    Sent out;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (qint64 c : counts)
        out.count += c;
    return out;
}

struct Outcome
{
    qint64 sent = 0;
    qint64 received = 0;
    double seconds = 0; // the senders' real time
    double achieved() const { return seconds > 0 ? double(sent) / seconds : 0; }
};

// Program lines about missing or late messages; the mix itself never uses local7.
int reports(const QString& text)
{
    static const QStringMatcher matcher(u"local7.info    ");
    int count = 0;
    for (qsizetype at = matcher.indexIn(text); at >= 0; at = matcher.indexIn(text, at + 1))
        ++count;
    return count;
}

// The listener with a consumer like the window's poll timer at 0 ms: take, count, delete.
Outcome runListener(double rate, double seconds, const std::vector<Template>& mix)
{
    SyslogListener listener;
    listener.start();
    // The listener binds in its own thread, so its port is polled for up to 500 * 10 ms = 5 s; a
    // thread that has ended stops the wait early.
    for (int i = 0; i < 500 && !listener.boundPort() && !listener.isFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!listener.boundPort()) {
        std::printf("listener did not start\n");
        // All zeros: lossless in search(), as 0 >= 0, but not reached, so the search ends there
        // and best stays as it is.
        return {};
    }
    std::atomic<qint64> sent{0};
    std::atomic<double> sendSeconds{0};
    std::thread sender([&] {
        const Sent s = sendAtRate(listener.boundPort(), rate, seconds, mix);
        // sent doubles as the end signal, staying 0 while the senders run, so sendSeconds is
        // stored before it.
        sendSeconds = s.seconds;
        sent = s.count;
    });

    Outcome o;
    QElapsedTimer quiet;
    quiet.start();
    bool senderDone = false;
    for (;;) {
        SyslogBatch b;
        if (listener.takeBatch(b) >= 0) {
            if (b.deviceKey.isEmpty()) {
                // The listener's own report lines sit in the same text but are no datagrams: 500
                // lines with 2 reports count as 498 received. Batches with a device key are
                // deleted without being counted.
                o.received += b.lines - reports(*b.text);
                quiet.restart();
            }
            delete b.text;
            continue;
        }
        if (!senderDone && sent.load() > 0) {
            sender.join();
            senderDone = true;
            quiet.restart();
        }
        // Ends as soon as everything is in; datagrams that were lost show up as 1.5 s without a
        // counted batch.
        if (senderDone && (o.received >= sent.load() || quiet.elapsed() > 1500))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    listener.stop();
    SyslogBatch b;
    // Takes what was still waiting when the listener stopped, so that it counts as received and
    // its text is freed.
    while (listener.takeBatch(b) >= 0) {
        if (b.deviceKey.isEmpty())
            o.received += b.lines - reports(*b.text);
        delete b.text;
    }
    o.sent = sent.load();
    o.seconds = sendSeconds.load();
    return o;
}

// The floor: a bare recvmmsg loop on a socket with the same receive buffer, counting datagrams.
Outcome runBare(double rate, double seconds, int socketBufSize, const std::vector<Template>& mix)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &socketBufSize, sizeof socketBufSize);
    const quint16 port = ntohs(addr.sin_port);

    std::atomic<bool> stop{false};
    std::atomic<qint64> received{0};
    std::thread receiver([&] {
        constexpr int Batch = 64;
        std::vector<char> storage(size_t(Batch) * 65536);
        std::vector<iovec> iov(Batch);
        std::vector<mmsghdr> msgs(Batch);
        while (!stop.load()) {
            // The 200 ms limit brings the thread back to look at stop even when nothing arrives.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                continue;
            for (int i = 0; i < Batch; ++i) {
                iov[size_t(i)] = {storage.data() + size_t(i) * 65536, 65535};
                msgs[size_t(i)] = {};
                msgs[size_t(i)].msg_hdr.msg_iov = &iov[size_t(i)];
                msgs[size_t(i)].msg_hdr.msg_iovlen = 1;
            }
            const int n = ::recvmmsg(fd, msgs.data(), Batch, MSG_DONTWAIT, nullptr);
            if (n > 0)
                received += n;
        }
    });
    Outcome o;
    const Sent sent = sendAtRate(port, rate, seconds, mix);
    o.sent = sent.count;
    o.seconds = sent.seconds;
    // -1 can't equal a count, so the first check compares with no earlier value. After that the
    // loop goes on while datagrams still come in, looking every 300 ms.
    qint64 last = -1;
    while (received.load() != last && received.load() < o.sent) {
        last = received.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // The thread has to end before the socket closes, as it still polls it.
    stop = true;
    receiver.join();
    ::close(fd);
    o.received = received.load();
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tuneAllocatorForBatches();
    double seconds = 5;
    int socketBufSize = 4 * 1024 * 1024; // at the 65535 default even a bare loop loses datagrams here
    double onlyRate = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1StringView("--seconds"))
            seconds = args.at(i + 1).toDouble();
        else if (args.at(i) == QLatin1StringView("--bufsize"))
            socketBufSize = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1StringView("--rate"))
            onlyRate = args.at(i + 1).toDouble();
    }

    QTemporaryDir dir;
    Settings::initWithFile(dir.filePath(QStringLiteral("bench.ini")));
    Settings* s = Settings::instance();
    s->setSyslogPort(0);
    s->setSyslogInterface(QStringLiteral("127.0.0.1"));
    s->setSocketBufSize(socketBufSize);

    const std::vector<Template> mix = templates();
    const QList<double> rates =
        onlyRate > 0 ? QList<double>{onlyRate} : QList<double>{10000,  25000,  50000,  100000, 150000, 200000,
                                                               250000, 300000, 400000, 600000, 800000, 1200000};
    std::printf("UDP loopback, %g s per step, Syslog/SocketBufSize %d, realistic mix, up to %d senders\n", seconds,
                socketBufSize, MaxSenders);

    // A step counts at the rate the senders really reached; one they could not reach ends the
    // search, as nothing higher can be offered.
    auto search = [&](const char* name, auto run) {
        double best = 0;
        for (double rate : rates) {
            const Outcome o = run(rate);
            const bool lossless = o.received >= o.sent;
            // A shortfall of 5 % is allowed: a step of 200000 counts as reached from 190000.
            const bool reached = o.achieved() >= 0.95 * rate;
            std::printf("  %-9s step %8.0f msg/s: sent %9.0f msg/s (%lld in %.2f s), received %lld%s%s\n", name, rate,
                        o.achieved(), static_cast<long long>(o.sent), o.seconds, static_cast<long long>(o.received),
                        lossless ? ", lossless" : ", LOSS", reached ? "" : ", step not reached by the senders");
            std::fflush(stdout);
            if (!lossless)
                break;
            // Stands before the reached check, so a lossless step the senders missed still counts
            // with its real rate: 700000 sent at the 800000 step gives 700000 and ends the search.
            best = qMax(best, o.achieved());
            if (!reached)
                break;
        }
        return best;
    };
    const double listenerBest = search("listener", [&](double r) { return runListener(r, seconds, mix); });
    const double bareBest = search("bare", [&](double r) { return runBare(r, seconds, socketBufSize, mix); });

    std::printf("listener end to end: lossless at %.0f msg/s sent, %.2fx the 150000/s target\n", listenerBest,
                listenerBest / Target);
    std::printf("bare recvmmsg loop: lossless at %.0f msg/s sent; listener at %.2f of it\n", bareBest,
                bareBest > 0 ? listenerBest / bareBest : 0.0);
    return listenerBest >= Target ? 0 : 1;
}
