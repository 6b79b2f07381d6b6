// Pictures from the application's resource folder (the "resources" folder
// beside the executable), each loaded on first use and kept; a file that is
// missing gives a null picture and is tried again on the next call.
#pragma once

#include <QPixmap>
#include <QString>

namespace app {

QPixmap picture(const QString& fileName);

}  // namespace app
