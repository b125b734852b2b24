#pragma once

#include <QRegularExpression>
#include <QString>

// Removes every character that is not an ASCII digit, keeping the digits in
// order: a global substitution of "[^0-9]" with the empty string, by Qt's
// regular expressions (PCRE2 with its default options, so an empty match is
// never taken).
class DigitFilter {
public:
    DigitFilter();

    QString apply(const QString& text) const;

    // The digits of a meter reply, or the no-reply value when it has none.
    QString digitsOrNoReply(const QString& reply) const;

    // What a reply without digits reads as: the meter bar's resting value.
    static QString noReplyDigits() { return QStringLiteral("180"); }

private:
    QRegularExpression m_nonDigit;
};
