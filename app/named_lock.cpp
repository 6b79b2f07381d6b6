#include "app/named_lock.h"

#include <QDir>

namespace app {

NamedLock::NamedLock(const QString& name, const QString& folder)
    : fileName_(QDir(folder).filePath(name + QStringLiteral(".lock"))), file_(fileName_)
{
    // Age alone never frees a lock: only the end of its process does.
    file_.setStaleLockTime(0);
}

NamedLock::Result NamedLock::tryLock()
{
    if (file_.isLocked())
        return Result::Taken;
    // tryLock removes a lock file whose process has ended and takes it.
    if (file_.tryLock(0))
        return Result::Taken;
    return file_.error() == QLockFile::LockFailedError ? Result::Held : Result::Error;
}

QString NamedLock::errorText() const
{
    switch (file_.error()) {
    case QLockFile::NoError:
        return {};
    case QLockFile::LockFailedError:
        return QStringLiteral("held by another process");
    case QLockFile::PermissionError:
        return QStringLiteral("no permission to create %1").arg(fileName_);
    case QLockFile::UnknownError:
        break;
    }
    return QStringLiteral("cannot create %1").arg(fileName_);
}

}  // namespace app
