/*
 * Strips a reply down to its ASCII digits with one pattern compiled and optimized per filter, and
 * reads a reply left with no digits as the resting value.
 */
#include "DigitFilter.h"

#include <stdexcept>

DigitFilter::DigitFilter() : m_nonDigit(QStringLiteral("[^0-9]"))
{
    if (!m_nonDigit.isValid())
        throw std::runtime_error("The digit filter's pattern does not compile");
    m_nonDigit.optimize();
}

QString DigitFilter::apply(const QString& text) const
{
    // A copy, since remove works in place and the argument is const.
    QString digits = text;
    return digits.remove(m_nonDigit);
}

QString DigitFilter::digitsOrNoReply(const QString& reply) const
{
    const QString digits = apply(reply);
    return digits.isEmpty() ? noReplyDigits() : digits;
}
