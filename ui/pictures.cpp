#include "ui/pictures.h"

#include <QFileInfo>
#include <QHash>

namespace ui {

QPixmap picture(const QString& file)
{
    static QHash<QString, QPixmap> cache;
    if (const auto it = cache.constFind(file); it != cache.constEnd())
        return *it;
    // Only a bare name is looked up: no path may leave the resource folder.
    if (file.isEmpty() || file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\')) || file == QLatin1String("..")
        || file == QLatin1String("."))
        return {};
    const QString path = picture_folder + QLatin1Char('/') + file;
    QPixmap pixmap;
    if (!QFileInfo(path).isFile() || !pixmap.load(path, "PNG"))
        return {};
    cache.insert(file, pixmap);
    return pixmap;
}

}  // namespace ui
