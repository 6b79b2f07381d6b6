#include "ui/pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace ui {

QStringList picture_folders()
{
    QStringList folders;
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath() + QStringLiteral("/resources");
#ifdef WIZARD_BUILD_RESOURCES_DIR
    folders << QStringLiteral(WIZARD_BUILD_RESOURCES_DIR);
#endif
    return folders;
}

QPixmap picture(const QString& file)
{
    static QHash<QString, QPixmap> cache;
    if (const auto it = cache.constFind(file); it != cache.constEnd())
        return *it;
    // Only a bare name is looked up: no path may leave the resource folders.
    if (file.isEmpty() || file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\')) || file == QLatin1String("..")
        || file == QLatin1String("."))
        return {};
    for (const QString& folder : picture_folders()) {
        const QString path = QDir(folder).filePath(file);
        if (!QFileInfo(path).isFile())
            continue;
        QPixmap pixmap;
        if (pixmap.load(path, "PNG")) {
            cache.insert(file, pixmap);
            return pixmap;
        }
    }
    return {};
}

}  // namespace ui
