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

#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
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
    case FileWriteStage::Remove:
        return "remove";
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

    // An existing file keeps its own rights, also when written as one for its owner alone; and a
    // refused write leaves it as it was, rights included.
    const QString plain = path("report.txt");
    ASSERT_TRUE(writeFileAtomic(plain, "a"));
    ASSERT_EQ(::chmod(QFile::encodeName(plain).constData(), 0604), 0);
    ASSERT_TRUE(writeFileAtomic(plain, "b"));
    EXPECT_EQ(permissionsOf(plain), 0604);
    ASSERT_TRUE(writeFileAtomic(plain, "c", nullptr, FileAccess::OwnerOnly));
    EXPECT_EQ(permissionsOf(plain), 0604);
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

// Runs `body` in a child process and gives back its text.
std::string inChild(const std::function<std::string()>& body) {
    int out[2];
    if (::pipe(out) != 0)
        return "skip: no pipe";
    const pid_t child = ::fork();
    if (child < 0)
        return "skip: no fork";
    if (child == 0) {
        ::close(out[0]);
        const std::string text = body();
        (void)!::write(out[1], text.data(), text.size());
        ::_exit(0);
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
    return WIFEXITED(status) ? text : "the child ended by a signal";
}

// Runs `body` in a child process that has a file system of 16 KB of its own at `mountPoint`
// (a tmpfs in a user and mount namespace of its own, so no root is needed). The child's text
// comes back: empty when everything held, "skip: ..." when such a file system cannot be made.
std::string inTinyFileSystem(const QString& mountPoint, const std::function<std::string()>& body) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    return inChild([&]() -> std::string {
        const auto put = [](const char* file, const std::string& text) {
            const int fd = ::open(file, O_WRONLY);
            const bool ok =
                fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
            if (fd >= 0)
                ::close(fd);
            return ok;
        };
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return "skip: no user namespace";
        put("/proc/self/setgroups", "deny");
        if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
            return "skip: no id map";
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        if (::mount("none", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=16k") != 0)
            return "skip: no tmpfs";
        return body();
    });
}

// Runs `body` in a child process under `uid` and `gid` (root gives them up there).
std::string inChildAs(uid_t uid, gid_t gid, const std::function<std::string()>& body) {
    return inChild([&]() -> std::string {
        if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            return "could not become the ordinary user";
        return body();
    });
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

namespace {

ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The tests' ordinary account: kkm-test where it exists, else nobody.
std::pair<uid_t, gid_t> ordinaryAccount() {
    if (const passwd* pw = ::getpwnam("kkm-test"))
        return {pw->pw_uid, pw->pw_gid};
    return {65534, 65534};
}

// Runs `body` as an ordinary user: here when this process is one, else in a child that has given
// up root (root may write where the others may not).
std::string asOrdinaryUser(const std::function<std::string()>& body) {
    if (::geteuid() != 0)
        return body();
    const auto [uid, gid] = ordinaryAccount();
    return inChildAs(uid, gid, body);
}

// Collects what did not hold, for a body that runs in a child process.
struct Checks {
    std::string failed;
    void operator()(bool ok, const char* what) {
        if (!ok)
            failed += std::string(what) + "; ";
    }
};

} // namespace

// A file with a second name is written in place: both names keep one file. Its old content stays
// beside it until the new content has been read back, and comes back when a stage fails.
TEST_F(CheckedWrite, AHardLinkStaysOneFile) {
    const QString name = path("c_locale.dat");
    const QString other = path("copy.dat");
    const QByteArray old = pattern(3000, 'o');
    ASSERT_TRUE(writeFileAtomic(name, old));
    ASSERT_EQ(::link(QFile::encodeName(name).constData(), QFile::encodeName(other).constData()), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0640), 0);
    const ino_t inode = inodeOf(name);
    for (const FileWriteStage stage :
         {FileWriteStage::Write, FileWriteStage::Flush, FileWriteStage::Commit}) {
        SCOPED_TRACE(stageName(stage));
        refuse(name, stage, EIO);
        QString reason;
        EXPECT_FALSE(writeFileAtomic(name, pattern(5000, 'n'), &reason));
        EXPECT_EQ(reason, "ошибка ввода-вывода");
        EXPECT_EQ(contentOf(other), old);
        EXPECT_EQ(namesIn(dir.path()), (QStringList{"c_locale.dat", "copy.dat"}));
    }
    QStringList beside;
    QByteArray kept;
    setFileWriteFaultForTests([&](const QString&, FileWriteStage stage) {
        if (stage == FileWriteStage::Commit) {
            beside = namesIn(dir.path());
            kept = contentOf(path(beside.filter(".old").value(0)));
        }
        return 0;
    });
    ASSERT_TRUE(writeFileAtomic(name, "new"));
    EXPECT_EQ(beside.size(), 3);
    EXPECT_EQ(kept, old);
    EXPECT_EQ(contentOf(other), "new");
    EXPECT_EQ(inodeOf(name), inode);
    EXPECT_EQ(inodeOf(other), inode);
    EXPECT_EQ(permissionsOf(name), 0640);
    EXPECT_EQ(namesIn(dir.path()), (QStringList{"c_locale.dat", "copy.dat"}));
}

// A temporary file or copy of the old content that cannot be removed stays where it is and is
// named with its path: in the reason of a failed write, and as a notice after one that went
// through.
TEST_F(CheckedWrite, ALeftoverThatCannotBeRemovedIsNamed) {
    struct Case {
        const char* what;
        bool hardLink; // written in place, with a copy of the old content
        std::optional<FileWriteStage> refused;
        const char* suffix;
        QString leftover;
    };
    const QString copy = QStringLiteral("копия прежнего содержимого %1 не удалена (нет доступа)");
    const QList<Case> cases = {
        {"replaced, the rename refused", false, FileWriteStage::Commit, ".tmp",
         QStringLiteral("временный файл %1 не удалён (нет доступа)")},
        {"in place, written", true, std::nullopt, ".old", copy},
        {"in place, the write refused", true, FileWriteStage::Write, ".old", copy},
    };
    QStringList told;
    setFileNoticeReporter([&told](const QString& m) { told.append(m); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        told.clear();
        QTemporaryDir folder;
        const QString name = folder.filePath("PresetTool.dat");
        ASSERT_TRUE(writeFileAtomic(name, "old"));
        if (c.hardLink) {
            ASSERT_EQ(::link(QFile::encodeName(name).constData(),
                             QFile::encodeName(folder.filePath("other.dat")).constData()),
                      0);
        }
        setFileWriteFaultForTests([&c](const QString&, FileWriteStage stage) {
            if (stage == FileWriteStage::Remove)
                return EACCES;
            return stage == c.refused ? EIO : 0;
        });
        QString reason;
        const bool written = writeFileAtomic(name, "new", &reason);
        setFileWriteFaultForTests({});
        EXPECT_EQ(written, !c.refused.has_value());
        const QStringList left = namesIn(folder.path()).filter(QLatin1String(c.suffix));
        ASSERT_EQ(left.size(), 1);
        const QString leftover = c.leftover.arg(folder.filePath(left[0]));
        if (written) {
            EXPECT_EQ(contentOf(name), "new");
            EXPECT_EQ(told, QStringList{"Файл " + name + " записан, но " + leftover + "."});
        } else {
            EXPECT_EQ(contentOf(name), "old");
            EXPECT_EQ(reason, "ошибка ввода-вывода; " + leftover);
            EXPECT_TRUE(told.isEmpty());
        }
    }
    setFileNoticeReporter({});
}

// Windows writes a file the user may write in a folder he may not change: so does the suite, in
// place, with the copy of the old content in the temporary folder meanwhile.
TEST_F(CheckedWrite, AWritableFileInAFolderTheWriterCannotChange) {
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString folder = path("bin");
    const QString temporary = path("tmp");
    const std::string failed = asOrdinaryUser([&] {
        Checks check;
        const QByteArray before = qgetenv("TMPDIR");
        check(QDir().mkdir(folder) && QDir().mkdir(temporary), "the folders were not made");
        qputenv("TMPDIR", QFile::encodeName(temporary));
        const QString name = folder + "/PresetTool.ini";
        IniFile ini(name);
        check(ini.WriteInteger("Common", "Port", 1), "the file was not made");
        const ino_t inode = inodeOf(name);
        check(::chmod(QFile::encodeName(folder).constData(), 0555) == 0, "no chmod");
        check(ini.WriteInteger("Common", "Port", 7), "the write was refused");
        check(ini.ReadInteger("Common", "Port", 0) == 7, "the port did not read back");
        check(inodeOf(name) == inode, "the file was replaced");
        check(namesIn(folder) == QStringList{"PresetTool.ini"}, "something was left in the folder");
        check(namesIn(temporary).isEmpty(), "the copy was left in the temporary folder");
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        qputenv("TMPDIR", before);
        return check.failed;
    });
    EXPECT_EQ(failed, "");
}

// An ordinary user writes another user's settings file that his group may write: it stays the
// owner's, with its group and rights, and one for the owner and his group alone stays so.
TEST_F(CheckedWrite, AnotherUsersGroupWritableFileKeepsItsOwnerGroupAndRights) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another user";
    const auto [uid, gid] = ordinaryAccount();
    ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), 0, gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0775), 0);
    const QString ini = path("PresetTool.ini");
    const QString dat = path("c_locale.dat");
    ASSERT_TRUE(writeFileAtomic(ini, "[Common]\r\nPort=1\r\n"));
    ASSERT_TRUE(writeFileAtomic(dat, "[Common]\r\nLimitSum=500\r\n"));
    for (const auto& [name, mode] : {std::pair{ini, 0664}, std::pair{dat, 0660}}) {
        ASSERT_EQ(::chown(QFile::encodeName(name).constData(), 0, gid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), mode_t(mode)), 0);
    }
    const std::string failed = inChildAs(uid, gid, [&] {
        Checks check;
        check(IniFile(ini).WriteInteger("Common", "Port", 7), "the INI file was refused");
        check(IniFile(dat, FileAccess::OwnerOnly).WriteInteger("Common", "NetMode", 1),
              "the settings file was refused");
        return check.failed;
    });
    EXPECT_EQ(failed, "");
    for (const auto& [name, mode] : {std::pair{ini, 0664}, std::pair{dat, 0660}}) {
        SCOPED_TRACE(name.toStdString());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, gid);
        EXPECT_EQ(int(st.st_mode & 07777), mode);
    }
    EXPECT_EQ(contentOf(ini), "[Common]\r\nPort=7\r\n");
    EXPECT_EQ(contentOf(dat), "[Common]\r\nLimitSum=500\r\nNetMode=1\r\n");
    EXPECT_EQ(namesIn(dir.path()), (QStringList{"PresetTool.ini", "c_locale.dat"}));
}
