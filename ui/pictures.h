// The pictures the windows draw: backdrops, the side-bar balls, the divider.
//
// Each picture is a PNG file in the application's resources, the folder
// ":/pictures" that the build draws and compiles into the program. A
// picture is read once and then shared; a missing or unreadable file gives
// a null picture, shows no message and is tried again at the next call
// (resources can be registered while the program runs).
#pragma once

#include <QPixmap>
#include <QString>

namespace ui {

// File names of the pictures.
namespace picture_file {
inline const QString bgwelcome = QStringLiteral("bg.welcome.png");
inline const QString bgmain = QStringLiteral("bg.main1.png");
inline const QString B_OFF = QStringLiteral("radio.dark.png");
inline const QString B_ON = QStringLiteral("radio.light1.png");
inline const QString line = QStringLiteral("LINE.PNG");
inline const QString VRL_bgwelcome = QStringLiteral("VRL_bg.welcome.png");
inline const QString VRL_bgmain = QStringLiteral("VRL_bg.main.png");
}  // namespace picture_file

// The resource folder of the pictures.
inline const QString picture_folder = QStringLiteral(":/pictures");

// The picture in `file` (a bare file name), loaded on first use and cached;
// null when it cannot be read.
QPixmap picture(const QString& file);

// One accessor per picture.
inline QPixmap bgwelcome() { return picture(picture_file::bgwelcome); }
inline QPixmap bgmain() { return picture(picture_file::bgmain); }
inline QPixmap B_OFF() { return picture(picture_file::B_OFF); }
inline QPixmap B_ON() { return picture(picture_file::B_ON); }
inline QPixmap line() { return picture(picture_file::line); }
inline QPixmap VRL_bgwelcome() { return picture(picture_file::VRL_bgwelcome); }
inline QPixmap VRL_bgmain() { return picture(picture_file::VRL_bgmain); }

}  // namespace ui
