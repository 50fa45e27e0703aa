// Every file the suite writes is written whole or not at all: a byte the disk refuses at the
// write, the flush or the rename is a failure with its reason, the old file stays as it was, a
// new one is not made, and no temporary file is left in the folder.
#include "PrintQString.h"
#include "core/text/IniFile.h"
#include "core/text/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kkm;

namespace {

const char* stageName(FileWriteStage stage) {
    switch (stage) {
    case FileWriteStage::Write:
        return "write";
    case FileWriteStage::Flush:
        return "flush";
    case FileWriteStage::Commit:
        return "commit";
    }
    return "?";
}

int permissionsOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

// Everything in a folder, hidden names included.
QStringList namesIn(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray pattern(int size, char seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7);
    return bytes;
}

class CheckedWrite : public ::testing::Test {
protected:
    void TearDown() override { setFileWriteFaultForTests({}); }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Makes one stage of the writes of `file` fail with `err`.
    void refuse(const QString& file, FileWriteStage at, int err) {
        setFileWriteFaultForTests([file, at, err](const QString& p, FileWriteStage stage) {
            return p == file && stage == at ? err : 0;
        });
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(CheckedWrite, EveryWriteAsksTheWriteTheFlushAndTheCommitInOrder) {
    QStringList asked;
    setFileWriteFaultForTests([&asked](const QString& p, FileWriteStage stage) {
        asked.append(QFileInfo(p).fileName() + u':' + QString::fromLatin1(stageName(stage)));
        return 0;
    });
    ASSERT_TRUE(writeFileAtomic(path("Tempi.bin"), pattern(8192, 1)));
    ASSERT_TRUE(writeTextFileAtomic(path("Errors.txt"), QStringLiteral("Ошибок нет\n")));
    EXPECT_EQ(asked, QStringList({"Tempi.bin:write", "Tempi.bin:flush", "Tempi.bin:commit",
                                  "Errors.txt:write", "Errors.txt:flush", "Errors.txt:commit"}));
    EXPECT_EQ(contentOf(path("Errors.txt")), "\xCE\xF8\xE8\xE1\xEE\xEA \xED\xE5\xF2\r\n");

    // Without the seam, writes go to the disk alone.
    setFileWriteFaultForTests({});
    ASSERT_TRUE(writeFileAtomic(path("Tempi.bin"), "x"));
    EXPECT_EQ(asked.size(), 6);
}

TEST_F(CheckedWrite, RefusedBytesLeaveTheOldFileOrNoneAndNoTemporary) {
    struct Case {
        FileWriteStage stage;
        int err;
        QString reason;
    };
    const QList<Case> cases = {
        {FileWriteStage::Write, ENOSPC, QStringLiteral("нет места на диске")},
        {FileWriteStage::Write, EIO, QStringLiteral("ошибка ввода-вывода")},
        {FileWriteStage::Flush, ENOSPC, QStringLiteral("нет места на диске")},
        {FileWriteStage::Flush, EDQUOT, QStringLiteral("нет места на диске")},
        {FileWriteStage::Commit, EROFS, QStringLiteral("диск доступен только для чтения")},
        {FileWriteStage::Commit, EACCES, QStringLiteral("нет доступа")},
    };
    const QByteArray old = pattern(8192, 'A');
    const QByteArray meant = pattern(131072, 'z');
    for (const Case& c : cases) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(stageName(c.stage)) + " errno " + std::to_string(c.err) +
                         (existing ? ", existing file" : ", new file"));
            QTemporaryDir folder;
            const QString name = folder.filePath("Temps.bin");
            if (existing) {
                ASSERT_TRUE(writeFileAtomic(name, old));
                ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0640), 0);
            }
            refuse(name, c.stage, c.err);
            QString reason;
            EXPECT_FALSE(writeFileAtomic(name, meant, &reason));
            EXPECT_EQ(reason, c.reason);
            if (existing) {
                EXPECT_EQ(contentOf(name), old);
                EXPECT_EQ(permissionsOf(name), 0640);
                EXPECT_EQ(namesIn(folder.path()), QStringList{"Temps.bin"});
            } else {
                EXPECT_FALSE(QFileInfo::exists(name));
                EXPECT_EQ(namesIn(folder.path()), QStringList{});
            }
            // Once the disk takes the bytes again, the same write goes through.
            setFileWriteFaultForTests({});
            ASSERT_TRUE(writeFileAtomic(name, meant, &reason)) << reason.toStdString();
            EXPECT_EQ(contentOf(name), meant);
            EXPECT_EQ(namesIn(folder.path()), QStringList{"Temps.bin"});
        }
    }
}

TEST_F(CheckedWrite, NewFilesGetTheUsualRightsOrTheOwnersAloneExistingOnesKeepTheirs) {
    struct Case {
        mode_t umask;
        FileAccess access;
        int mode;
    };
    const QList<Case> cases = {{022, FileAccess::Keep, 0644},
                               {002, FileAccess::Keep, 0664},
                               {0, FileAccess::OwnerOnly, 0600},
                               {002, FileAccess::OwnerOnly, 0600}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const mode_t before = ::umask(c.umask);
        const QString name = path(QStringLiteral("new%1.dat").arg(++n));
        const bool ok = writeFileAtomic(name, "a", nullptr, c.access);
        ::umask(before);
        ASSERT_TRUE(ok);
        EXPECT_EQ(permissionsOf(name), c.mode);
    }

    // An existing file: its own rights, or the owner's alone; and a refused write of a file that
    // holds passwords leaves it as it was, rights included.
    const QString plain = path("report.txt");
    ASSERT_TRUE(writeFileAtomic(plain, "a"));
    ASSERT_EQ(::chmod(QFile::encodeName(plain).constData(), 0604), 0);
    ASSERT_TRUE(writeFileAtomic(plain, "b"));
    EXPECT_EQ(permissionsOf(plain), 0604);
    ASSERT_TRUE(writeFileAtomic(plain, "c", nullptr, FileAccess::OwnerOnly));
    EXPECT_EQ(permissionsOf(plain), 0600);
    ASSERT_EQ(::chmod(QFile::encodeName(plain).constData(), 0644), 0);
    refuse(plain, FileWriteStage::Flush, ENOSPC);
    EXPECT_FALSE(writeFileAtomic(plain, "d", nullptr, FileAccess::OwnerOnly));
    EXPECT_EQ(permissionsOf(plain), 0644);
    EXPECT_EQ(contentOf(plain), "c");
}

TEST_F(CheckedWrite, ThroughASymbolicLinkTheFileItNamesIsReplaced) {
    ASSERT_TRUE(QDir().mkdir(path("images")));
    const QString target = path("images/BFP7.bin");
    ASSERT_TRUE(writeFileAtomic(target, "old"));
    ASSERT_TRUE(QFile::link(target, path("BFP7.bin")));
    ASSERT_TRUE(writeFileAtomic(path("BFP7.bin"), "new"));
    EXPECT_TRUE(QFileInfo(path("BFP7.bin")).isSymLink());
    EXPECT_EQ(contentOf(target), "new");
    EXPECT_EQ(namesIn(path("images")), QStringList{"BFP7.bin"});
}

TEST_F(CheckedWrite, IniFileThatCannotBeWrittenSaysSoAndKeepsItsLines) {
    const QString name = path("BoardBench52TR.ini");
    const QByteArray old = "[Общие]\r\nПорт=1\r\n"; // the test's source is UTF-8
    ASSERT_TRUE(writeFileAtomic(name, old));
    IniFile ini(name);
    for (const FileWriteStage stage :
         {FileWriteStage::Write, FileWriteStage::Flush, FileWriteStage::Commit}) {
        SCOPED_TRACE(stageName(stage));
        refuse(name, stage, ENOSPC);
        EXPECT_FALSE(ini.WriteInteger("Общие", "Порт", 3));
        EXPECT_EQ(ini.lastError(), "нет места на диске");
        EXPECT_EQ(contentOf(name), old);
        EXPECT_EQ(ini.ReadInteger("Общие", "Порт", 0), 1);
    }
    setFileWriteFaultForTests({});
    ASSERT_TRUE(ini.WriteInteger("Общие", "Порт", 3));
    EXPECT_EQ(ini.ReadInteger("Общие", "Порт", 0), 3);
    EXPECT_EQ(namesIn(dir.path()), QStringList{"BoardBench52TR.ini"});
}

namespace {

// Runs `body` in a child process that has a file system of 16 KB of its own at `mountPoint`
// (a tmpfs in a user and mount namespace of its own, so no root is needed). The child's text
// comes back: empty when everything held, "skip: ..." when such a file system cannot be made.
std::string inTinyFileSystem(const QString& mountPoint, const std::function<std::string()>& body) {
    int out[2];
    if (::pipe(out) != 0)
        return "skip: no pipe";
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t child = ::fork();
    if (child < 0)
        return "skip: no fork";
    if (child == 0) {
        ::close(out[0]);
        const auto say = [&](const std::string& text) {
            (void)!::write(out[1], text.data(), text.size());
            ::_exit(0);
        };
        const auto put = [](const char* file, const std::string& text) {
            const int fd = ::open(file, O_WRONLY);
            const bool ok =
                fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
            if (fd >= 0)
                ::close(fd);
            return ok;
        };
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            say("skip: no user namespace");
        put("/proc/self/setgroups", "deny");
        if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
            say("skip: no id map");
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        if (::mount("none", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=16k") != 0)
            say("skip: no tmpfs");
        say(body());
    }
    ::close(out[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buf, size_t(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status))
        return "the child ended by a signal";
    return text;
}

} // namespace

TEST_F(CheckedWrite, RealFullDiskIsAFailureAndKeepsTheOldFile) {
    const QString disk = path("disk");
    ASSERT_TRUE(QDir().mkdir(disk));
    const QString image = disk + "/Tempi.bin";
    const QByteArray old = pattern(8192, 'o');
    const std::string failures = inTinyFileSystem(disk, [&]() -> std::string {
        std::string bad;
        const auto check = [&bad](bool ok, const char* what) {
            if (!ok)
                bad += std::string(what) + "; ";
        };
        QString reason;
        // A new file larger than the disk is not made.
        check(!writeFileAtomic(disk + "/Temps.bin", pattern(65536, 'n'), &reason),
              "a new 64 KB file was reported written");
        check(reason == "нет места на диске", "the reason of the new file");
        check(namesIn(disk).isEmpty(), "something was left of the new file");
        // An existing file that the disk has no room to replace stays as it was.
        check(writeFileAtomic(image, old, &reason), "the old file could not be made");
        check(!writeFileAtomic(image, pattern(12288, 'x'), &reason),
              "a 12 KB file beside 8 KB on a 16 KB disk was reported written");
        check(reason == "нет места на диске", "the reason of the existing file");
        check(contentOf(image) == old, "the existing file changed");
        check(namesIn(disk) == QStringList{"Tempi.bin"}, "a temporary file was left");
        // What fits is written.
        check(writeFileAtomic(image, pattern(4096, 'y'), &reason), "4 KB that fit were refused");
        check(contentOf(image) == pattern(4096, 'y'), "the 4 KB read back differently");
        return bad;
    });
    if (failures.rfind("skip:", 0) == 0)
        GTEST_SKIP() << failures;
    EXPECT_EQ(failures, "");
}
