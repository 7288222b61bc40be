/*
 * Dialog base units from a font: an alphabet advance of 390 gives (390/26+1)/2 = 8, which is
 * 390/52 = 7.5 rounded.
 */
#include <QFont>
#include <QFontMetrics>

#include "AfxQt.h"

AfxBaseUnits AfxGetBaseUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int alphabet = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return AfxBaseUnits{(alphabet / 26 + 1) / 2, metrics.height()};
}
