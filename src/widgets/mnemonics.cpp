/*
 * Doubles every ampersand in a copy: "A & B" becomes "A && B".
 */
#include "widgets/mnemonics.h"

namespace fq {

QString escapeMnemonics(const QString &literal)
{
    QString text = literal;
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace fq
