// A named lock shared by all processes of this user: a lock file named after
// the lock in a folder (normally the user's runtime folder). The process that
// takes it holds it until it releases it or ends; a lock left behind by a
// process that has gone (crashed, killed) counts as free and is taken over.
#pragma once

#include <QLockFile>
#include <QString>

namespace app {

// The wizard's own lock and the sibling utility's lock.
inline const QString kWizardLockName = QStringLiteral("Quorin_Wizard");
inline const QString kUtilityLockName = QStringLiteral("Beacon_Utility");

class NamedLock {
public:
    enum class Result {
        Taken,  // this process holds it now
        Held,   // a live process holds it
        Error,  // the lock file could not be made or read (errorText says why)
    };

    NamedLock(const QString& name, const QString& folder);

    // Tries once, without waiting.
    Result tryLock();
    bool isLocked() const { return file_.isLocked(); }
    QString fileName() const { return fileName_; }
    QString errorText() const;

private:
    QString fileName_;
    QLockFile file_;
};

}  // namespace app
