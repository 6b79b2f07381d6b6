// Numbers as the windows and the reply texts show them.
#pragma once

#include <QLocale>
#include <QString>

namespace proto {

// The digits of `value` grouped by thousands with ",": "1,234,567".
inline QString grouped_digits(qint64 value)
{
    QLocale english = QLocale::c();
    english.setNumberOptions(QLocale::DefaultNumberOptions);  // the C locale omits the separator by default
    return english.toString(value);
}

}  // namespace proto
