#pragma once
// Firefox's session files (sessionstore-backups/*.jsonlz4): "mozLz40\0", the text's size, then one LZ4 block.
// Read here so a test can wait until Firefox has written what it will restore, not only that it wrote.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

// The file's text, empty when it is not a whole mozlz4 file.
inline QByteArray ReadMozLz4(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith(QByteArrayLiteral("mozLz40\0")))
        return {};
    const auto size = qFromLittleEndian<quint32>(bytes.constData() + 8);
    QByteArray out;
    out.reserve(qsizetype(size));
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    qsizetype i = 12;
    const qsizetype end = bytes.size();
    const auto length = [&](qsizetype n) {
        if (n == 15) {
            unsigned char b = 255;
            while (b == 255 && i < end)
                n += (b = in[i++]);
        }
        return n;
    };
    while (i < end) {
        const unsigned char token = in[i++];
        const qsizetype literals = length(token >> 4);
        if (literals > end - i)
            return {};
        out.append(bytes.constData() + i, literals);
        i += literals;
        if (i >= end)
            break; // the last sequence has literals only
        if (end - i < 2)
            return {};
        const qsizetype offset = in[i] | (in[i + 1] << 8);
        i += 2;
        const qsizetype match = length(token & 15) + 4;
        if (offset == 0 || offset > out.size())
            return {};
        for (qsizetype k = 0; k < match; ++k) // byte by byte: a match may overlap what it copies
            out.append(out.at(out.size() - offset));
    }
    return out.size() == qsizetype(size) ? out : QByteArray();
}
