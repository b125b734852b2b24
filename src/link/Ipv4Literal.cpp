/*
 * Reads host texts for the link layer in three ways: a strict dotted-quad parser that yields an
 * address in host byte order, a check that a text is fit for name lookup, and the reverse
 * formatting. The parser and the check agree on plain quads. Only the check also accepts the
 * shorter numeric forms a resolver reads by itself.
 */
#include "Ipv4Literal.h"

#include <QStringList>

std::optional<std::uint32_t> parseIpv4Literal(const QString& host)
{
    std::uint32_t address = 0;
    int fields = 0;
    int value = -1;  // -1: no digit in the current field yet
    for (const QChar ch : host) {
        if (ch == u'.') {
            // A negative value means an empty field, as in "1..2" or a leading dot. Three fields
            // already taken means a fourth dot.
            if (value < 0 || fields == 3)
                return std::nullopt;
            address = (address << 8) | std::uint32_t(value);
            ++fields;
            value = -1;
        } else if (ch >= u'0' && ch <= u'9') {
            // Leading zeros are kept as decimal, so "010" gives 10.
            value = (value < 0 ? 0 : value * 10) + (ch.unicode() - u'0');
            if (value > 255)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (value < 0 || fields != 3)
        return std::nullopt;
    return (address << 8) | std::uint32_t(value);
}

bool isLookupHost(const QString& host)
{
    const QString name = host.trimmed();
    if (name.isEmpty() || name.size() > 253)
        return false;
    const QStringList labels = name.split(u'.');
    bool numeric = true;
    for (const QString& label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
            return false;
        for (const QChar ch : label) {
            const bool digit = ch >= u'0' && ch <= u'9';
            const bool letter = (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z');
            if (!digit && !letter && ch != u'-')
                return false;
            numeric = numeric && digit;
        }
    }
    if (!numeric)
        return true;
    // Up to four fields: each but the last one byte, the last the bytes left.
    if (labels.size() > 4)
        return false;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const int bits = i + 1 < labels.size() ? 8 : 8 * int(5 - labels.size());
        bool ok = false;
        const qulonglong value = labels[i].toULongLong(&ok);
        if (!ok || value >= (qulonglong(1) << bits))
            return false;
    }
    return true;
}

QString ipv4Text(std::uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}
