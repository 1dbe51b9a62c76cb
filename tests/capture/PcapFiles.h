/*
 * Builds capture files in memory, byte by byte. frame wraps a payload into UDP, IPv4 and Ethernet
 * headers, and pcap and pcapng put their own record headers around each frame. Writer sets the
 * byte order of those record headers only; the frame itself is in network order in either case.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QtEndian>

// Capture files written by the tests: Ethernet frames with IPv4 and UDP, in PCAP (either byte
// order, micro- or nanosecond stamps) or PCAPNG.
namespace PcapFiles {

struct Packet
{
    quint32 seconds = 1700000000;
    quint32 micros = 123456;
    QByteArray source = QByteArray("\x0a\x01\x02\x03", 4);
    quint16 port = 1514;
    QByteArray payload;
};

class Writer
{
public:
    explicit Writer(bool bigEndian)
        : m_big(bigEndian)
    { }
    void u16(quint16 v)
    {
        char b[2];
        m_big ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        data.append(b, 2);
    }
    void u32(quint32 v)
    {
        char b[4];
        m_big ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        data.append(b, 4);
    }
    QByteArray data;

private:
    bool m_big;
};

inline QByteArray frame(const Packet& p)
{
    QByteArray udp;
    Writer w(true);
    w.u16(40000);
    w.u16(p.port);
    // The length counts the 8 header bytes too; the zero after it says, in IPv4, that no UDP
    // checksum was computed.
    w.u16(quint16(8 + p.payload.size()));
    w.u16(0);
    udp = w.data + p.payload;
    Writer ip(true);
    ip.data.append("\x45\x00", 2);
    ip.u16(quint16(20 + udp.size()));
    ip.data.append("\x00\x01\x00\x00\x40\x11\x00\x00", 8);
    ip.data.append(p.source);
    ip.data.append("\x0a\x00\x00\x01", 4);
    return QByteArray(6, '\0') + QByteArray(6, '\x11') + QByteArray("\x08\x00", 2) + ip.data + udp;
}

inline QByteArray pcap(const QList<Packet>& packets, bool bigEndian = false, bool nanoseconds = false)
{
    Writer w(bigEndian);
    w.u32(nanoseconds ? 0xA1B23C4D : 0xA1B2C3D4);
    w.u16(2);
    w.u16(4);
    w.u32(0);
    w.u32(0);
    w.u32(65535);
    w.u32(1);
    for (const Packet& p : packets) {
        const QByteArray f = frame(p);
        w.u32(p.seconds);
        // The fraction must match the unit that the magic number announces: 123456 microseconds
        // become 123456000 nanoseconds.
        w.u32(nanoseconds ? p.micros * 1000 : p.micros);
        w.u32(quint32(f.size()));
        w.u32(quint32(f.size()));
        w.data += f;
    }
    return w.data;
}

inline QByteArray pcapng(const QList<Packet>& packets, bool bigEndian = false)
{
    Writer w(bigEndian);
    w.u32(0x0A0D0D0A);
    w.u32(28);
    w.u32(0x1A2B3C4D);
    w.u16(1);
    w.u16(0);
    w.u32(0xFFFFFFFF);
    w.u32(0xFFFFFFFF);
    w.u32(28);
    w.u32(1);
    w.u32(20);
    w.u16(1);
    w.u16(0);
    w.u32(65535);
    w.u32(20);
    for (const Packet& p : packets) {
        QByteArray f = frame(p);
        // Taken before the padding, so a reader can tell data from filler. A 61-byte frame is
        // padded to 64, and with 32 bytes of block fields the length is 96, while this stays 61.
        const quint32 captured = quint32(f.size());
        while (f.size() % 4)
            f.append('\0');
        const quint32 length = 32 + quint32(f.size());
        const quint64 stamp = quint64(p.seconds) * 1000000 + p.micros;
        w.u32(6);
        w.u32(length);
        w.u32(0);
        // The 64-bit microsecond count goes out high half first in both byte orders; only the
        // bytes within each half follow the file's order.
        w.u32(quint32(stamp >> 32));
        w.u32(quint32(stamp));
        w.u32(captured);
        w.u32(captured);
        w.data += f;
        w.u32(length);
    }
    return w.data;
}

} // namespace PcapFiles
