/*
 * Loads pictures by file name through one static cache, shared by every caller and never emptied;
 * a failed load is never inserted.
 */
#include "app/pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>

namespace app {

QPixmap picture(const QString& fileName)
{
    static QHash<QString, QPixmap> cache;
    if (auto it = cache.constFind(fileName); it != cache.cend())
        return *it;
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/resources"));
    QPixmap loaded;
    if (folder.exists() && loaded.load(folder.filePath(fileName)))
        cache.insert(fileName, loaded);
    return loaded;
}

}  // namespace app
