// The real program, started twice on a private lock folder: the second copy
// tells the user and ends with status 0 while the first runs on; a copy that
// was killed leaves its lock to the next one.
#include "app/named_lock.h"
#include "tests/support/free_port.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using testsupport::freeUdpPort;

const QString kMessage = QStringLiteral("Another Beacon Utility or Setup Wizard is running! Please Close it first.");
constexpr int kWaitMs = 60000;  // bound on every wait; nothing is timed

class SingleCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("QT_QPA_PLATFORM", "offscreen");
        env_.insert("WIZARD_RUNTIME_DIR", dir_.path());
        env_.insert("WIZARD_MESSAGES_TO_STDERR", "1");
        // Whatever the program sends stays on this machine.
        env_.insert("WIZARD_BROADCAST", "127.0.0.1");
        env_.insert("WIZARD_IP", "127.0.0.1");
        env_.insert("WIZARD_UNIT_PORT", QString::number(freeUdpPort()));
        env_.insert("WIZARD_PORT", QString::number(freeUdpPort()));
    }
    void TearDown() override
    {
        for (auto& p : started_) {
            if (p->state() != QProcess::NotRunning) {
                ::kill(pid_t(p->processId()), SIGKILL);
                p->waitForFinished(kWaitMs);
            }
        }
    }

    QProcess& start()
    {
        started_.push_back(std::make_unique<QProcess>());
        QProcess& p = *started_.back();
        p.setProcessEnvironment(env_);
        p.start(QStringLiteral(WIZARD_BINARY), {});
        EXPECT_TRUE(p.waitForStarted(kWaitMs));
        return p;
    }

    // The pid recorded in a lock file (its first line), 0 when none.
    qint64 holderOf(const QString& name) const
    {
        QFile f(dir_.filePath(name + ".lock"));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return f.readLine().trimmed().toLongLong();
    }

    // Waits until `p` holds both locks.
    bool holdsBothLocks(const QProcess& p)
    {
        return QTest::qWaitFor([&] {
            return p.state() == QProcess::Running && holderOf(app::kWizardLockName) == p.processId()
                && holderOf(app::kUtilityLockName) == p.processId();
        }, kWaitMs);
    }

    QTemporaryDir dir_;
    QProcessEnvironment env_;
    std::vector<std::unique_ptr<QProcess>> started_;
};

TEST_F(SingleCopy, SecondCopyIsRefusedAndAKilledCopyLeavesItsLock)
{
    QProcess& first = start();
    ASSERT_TRUE(holdsBothLocks(first));

    QProcess& second = start();
    ASSERT_TRUE(second.waitForFinished(kWaitMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(QString::fromLocal8Bit(second.readAllStandardError()).count(kMessage), 1);

    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(holderOf(app::kWizardLockName), first.processId());

    // Killed: the lock files stay behind, naming a process that is gone.
    ::kill(pid_t(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(kWaitMs));
    ASSERT_TRUE(QFile::exists(dir_.filePath(app::kWizardLockName + ".lock")));

    QProcess& third = start();
    ASSERT_TRUE(holdsBothLocks(third));
    EXPECT_FALSE(QString::fromLocal8Bit(third.readAllStandardError()).contains(kMessage));
}

// The sibling utility's lock alone keeps the program out as well.
TEST_F(SingleCopy, SiblingUtilityLockRefusesTheProgram)
{
    app::NamedLock utility(app::kUtilityLockName, dir_.path());
    ASSERT_EQ(utility.tryLock(), app::NamedLock::Result::Taken);

    QProcess& p = start();
    ASSERT_TRUE(p.waitForFinished(kWaitMs));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardError()).count(kMessage), 1);
}

// A run without a session has no XDG_RUNTIME_DIR: the locks go to the
// user's own folder in the temporary folder, made private, without a word
// from Qt, and every copy finds them there.
TEST_F(SingleCopy, WithoutARuntimeFolderTheLocksMeetInAPrivateOneSilently)
{
    env_.remove("WIZARD_RUNTIME_DIR");
    env_.remove("XDG_RUNTIME_DIR");
    env_.insert("TMPDIR", dir_.path());
    QProcess& first = start();
    QDir runtime;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QStringList made = QDir(dir_.path()).entryList({"runtime-*"}, QDir::Dirs);
        if (made.size() != 1)
            return false;
        runtime = QDir(dir_.filePath(made.front()));
        return runtime.exists(app::kWizardLockName + ".lock") && runtime.exists(app::kUtilityLockName + ".lock");
    }, kWaitMs));
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(runtime.path()).permissions() & (owner | others), owner);

    QProcess& second = start();
    ASSERT_TRUE(second.waitForFinished(kWaitMs));
    const QString said = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_EQ(said.count(kMessage), 1);
    EXPECT_FALSE(said.contains("XDG_RUNTIME_DIR")) << said.toStdString();

    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(kWaitMs));
    EXPECT_FALSE(QString::fromLocal8Bit(first.readAllStandardError()).contains("XDG_RUNTIME_DIR"));
}

TEST_F(SingleCopy, BadSettingIsRefusedWithStatus2)
{
    env_.insert("WIZARD_UNIT_PORT", "70000");
    QProcess& p = start();
    ASSERT_TRUE(p.waitForFinished(kWaitMs));
    EXPECT_EQ(p.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    EXPECT_TRUE(err.contains("unit port")) << err.toStdString();
    EXPECT_FALSE(err.contains('\n')) << err.toStdString();
}

}  // namespace
