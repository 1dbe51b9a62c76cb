/*
 * Builds the list of datagrams that both UDP benches feed from: on average 60 % tagged one-line
 * messages, 30 % SIP messages and 10 % plain lines. The generator has a fixed default seed, so a
 * build gets the same list on each run and its results can be compared.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>

// A realistic mix of device datagrams: 150-400 byte messages with sequence and session tags, a
// share of multi-line SIP messages with octal line markers, a few plain RFC 3164 lines.
inline QList<QByteArray> syslogMix(int count, quint32 seed = 42)
{
    QRandomGenerator rng(seed);
    QList<QByteArray> out;
    out.reserve(count);
    const QByteArray filler("abcdefghijklmnopqrstuvwxyz0123456789 ");
    for (int i = 0; i < count; ++i) {
        const int kind = int(rng.bounded(10));
        // The number follows i also for plain lines, which leave it out, so the numbers in the
        // list have gaps; bench_udplistener.cpp puts in its own.
        const QByteArray seq = QByteArray::number(100000 + i);
        QByteArray d;
        if (kind < 6) {
            d = "<" + QByteArray::number(int(rng.bounded(8)) + 16 * 8) + ">[S=" + seq
                + "] [SID=3f2a:" + QByteArray::number(int(rng.bounded(100))) + ":" + QByteArray::number(i)
                + "] ( sip_stack)(" + QByteArray::number(i) + ") Resource allocation for session ";
            const int size = 150 + int(rng.bounded(250));
            // A piece from near the end of filler is shorter than 7 bytes but has at least one, so
            // the loop ends; a message can pass size by up to 6 bytes.
            while (d.size() < size)
                d += filler.mid(int(rng.bounded(int(filler.size()))), 7);
        } else if (kind < 9) {
            d = "<142>[S=" + seq + "] [SID=3f2a:1:" + QByteArray::number(i) + "] ( lgr_psbrdif)("
                + QByteArray::number(i)
                + ")   Incoming SIP Message from 10.1.2.3:5060 to SIPInterface #0 (SBC):#012"
                  "INVITE sip:1000@10.1.2.4;user=phone SIP/2.0#015#012Via: SIP/2.0/UDP 10.1.2.3:5060;branch=z9hG4bK"
                + QByteArray::number(i) + "#015#012From: <sip:2000@10.1.2.3>;tag=1c" + seq
                + "#015#012To: <sip:1000@10.1.2.4>#015#012Call-ID: " + seq
                + "@10.1.2.3#015#012CSeq: 1 INVITE#015#012"
                  "Content-Length: 0#015#012#015#012";
        } else {
            d = "<13>Dec 21 19:09:53 10.1.2." + QByteArray::number(int(rng.bounded(5)) + 1)
                + " app[123]: link state changed on port " + QByteArray::number(i) + ", carrier up, speed 1000";
        }
        out.append(d);
    }
    return out;
}
