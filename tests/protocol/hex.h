#pragma once

#include <QByteArray>

// "01 02 0a" -> bytes; spaces are ignored.
inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
