// Files every program reads and writes: what is not a regular file, or is far too long, is refused
// at once with a reason in Russian; files holding passwords are written for their owner alone.
#include "core/text/TextFile.h"
#include "PrintQString.h"
#include "core/text/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace kkm;

namespace {

const QString kFifo = QStringLiteral("это канал (FIFO), а не обычный файл");
const QString kDevice = QStringLiteral("это устройство, а не обычный файл");
const QString kFolder = QStringLiteral("это папка, а не файл");

// Something put where a file is expected.
struct Odd {
    const char* what;
    std::function<bool(const QString& path)> make;
    QString reason;
};

bool makeFifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}
bool linkToZero(const QString& path) {
    return QFile::link(QStringLiteral("/dev/zero"), path);
}
bool makeFolder(const QString& path) {
    return QDir().mkdir(path);
}
// Sparse: it costs no disk and no time to make.
std::function<bool(const QString&)> longFile(qint64 size) {
    return [size](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.resize(size);
    };
}

QList<Odd> oddFiles(qint64 bound, const QString& tooLong) {
    return {{"FIFO without a writer", makeFifo, kFifo},
            {"link to /dev/zero", linkToZero, kDevice},
            {"directory", makeFolder, kFolder},
            {"one byte over the bound", longFile(bound + 1), tooLong},
            {"220 MB", longFile(220 << 20), tooLong}};
}

// Runs `read`. Should it block on a FIFO, a writer opened after a while frees it, and the test
// fails.
void atOnce(const QString& path, const std::function<void()>& read) {
    auto done = std::async(std::launch::async, read);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << "the read blocks on " << path.toStdString();
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    done.get();
}

int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

bool isFifo(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// The name's own kind (a link stays a link) and size.
std::pair<int, qint64> kindOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {-1, -1};
    return {int(st.st_mode & S_IFMT), qint64(st.st_size)};
}

bool noLatinIn(const QString& text) {
    return !text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

class Files : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(Files, OddFileInPlaceOfAnImageIsRefusedAtOnce) {
    int n = 0;
    for (const Odd& odd :
         oddFiles(kMaxImageFileSize, QStringLiteral("файл больше допустимых 128 КБ"))) {
        SCOPED_TRACE(odd.what);
        const QString name = path(QStringLiteral("kia%1.052").arg(++n));
        ASSERT_TRUE(odd.make(name));
        QByteArray bytes = "kept";
        QString reason;
        atOnce(name, [&] { EXPECT_FALSE(readWholeFile(name, &bytes, &reason)); });
        EXPECT_EQ(reason, odd.reason);
        EXPECT_EQ(bytes, "kept");
    }
}

TEST_F(Files, OddFileInPlaceOfAnIniGivesDefaultsIsToldOnceAndIsNotReplaced) {
    QStringList told;
    IniFile::setReadFailureReporter([&told](const QString& message) { told.append(message); });
    int n = 0;
    for (const Odd& odd :
         oddFiles(kMaxIniFileSize, QStringLiteral("файл больше допустимых 256 КБ"))) {
        SCOPED_TRACE(odd.what);
        told.clear();
        const QString name = path(QStringLiteral("BoardBench%1.ini").arg(++n));
        ASSERT_TRUE(odd.make(name));
        const auto kind = kindOf(name);
        IniFile ini(name);
        atOnce(name, [&] {
            EXPECT_EQ(ini.ReadInteger("Общие", "Порт", 7), 7);
            EXPECT_EQ(ini.ReadString("Общие", "Имя", "нет"), "нет");
            EXPECT_FALSE(ini.ValueExists("Общие", "Порт"));
        });
        EXPECT_EQ(told, QStringList{QStringLiteral("Не удалось прочитать файл %1: %2")
                                        .arg(QDir::toNativeSeparators(name), odd.reason)});
        // A write would lose what the file holds, or replace the device or FIFO by a file.
        atOnce(name, [&] { EXPECT_FALSE(ini.WriteInteger("Общие", "Порт", 3)); });
        EXPECT_EQ(ini.lastError(), odd.reason);
        EXPECT_EQ(kindOf(name), kind);
    }
    IniFile::setReadFailureReporter({});
}

TEST_F(Files, BoundsAndReadingTheStartOfALongerFile) {
    const QString name = path("image.bin");
    QByteArray image(kMaxImageFileSize, '\x5A');
    image[0] = '\x01';
    ASSERT_TRUE(writeFileAtomic(name, image));
    QByteArray back;
    ASSERT_TRUE(readWholeFile(name, &back));
    EXPECT_EQ(back, image);
    EXPECT_FALSE(readWholeFile(name, &back, nullptr, kMaxImageFileSize - 1));
    ASSERT_TRUE(readFileStart(name, 8192, &back));
    EXPECT_EQ(back, image.left(8192));
    ASSERT_TRUE(readFileStart(name, kMaxImageFileSize * 2, &back));
    EXPECT_EQ(back, image); // a shorter file gives what it holds
    ASSERT_TRUE(writeFileAtomic(name, QByteArray()));
    ASSERT_TRUE(readWholeFile(name, &back));
    EXPECT_TRUE(back.isEmpty());
}

// Owner-only is for the files the suite makes; a file that exists keeps the rights it has.
TEST_F(Files, OwnerOnlyFilesAreMode0600AndOthersKeepTheirMode) {
    const QString secret = path("settings.dat");
    ASSERT_TRUE(writeFileAtomic(secret, "a", nullptr, FileAccess::OwnerOnly));
    EXPECT_EQ(modeOf(secret), 0600);
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0644), 0);
    ASSERT_TRUE(writeTextFileAtomic(secret, "b", nullptr, FileAccess::OwnerOnly));
    EXPECT_EQ(modeOf(secret), 0644);
    QByteArray back;
    ASSERT_TRUE(readWholeFile(secret, &back));
    EXPECT_EQ(back, "b");

    const QString plain = path("report.txt");
    ASSERT_TRUE(writeFileAtomic(plain, "a"));
    ASSERT_EQ(::chmod(QFile::encodeName(plain).constData(), 0640), 0);
    ASSERT_TRUE(writeFileAtomic(plain, "b"));
    EXPECT_EQ(modeOf(plain), 0640);

    // A new INI file that holds passwords.
    const QString dat = path("kkm.dat");
    IniFile ini(dat, FileAccess::OwnerOnly);
    ASSERT_TRUE(ini.WriteInteger("Passwords", "TehnPass", 5));
    EXPECT_EQ(modeOf(dat), 0600);
    ASSERT_TRUE(readWholeFile(dat, &back));
    EXPECT_EQ(back, "[Passwords]\r\nTehnPass=5\r\n");
}

TEST_F(Files, ReasonsAreInRussian) {
    QString reason;
    ASSERT_TRUE(makeFolder(path("folder")));
    EXPECT_FALSE(writeFileAtomic(path("folder"), "x", &reason));
    EXPECT_EQ(reason, kFolder);
    EXPECT_FALSE(writeFileAtomic(path("no/such/folder/a.bin"), "x", &reason));
    EXPECT_EQ(reason, "нет такого файла или папки");
    QByteArray bytes;
    EXPECT_FALSE(readWholeFile(path("none.bin"), &bytes, &reason));
    EXPECT_EQ(reason, "нет такого файла или папки");

    // A FIFO in a file's place stays a FIFO: the write neither blocks nor replaces it.
    ASSERT_TRUE(makeFifo(path("fifo")));
    EXPECT_FALSE(writeFileAtomic(path("fifo"), "x", &reason));
    EXPECT_EQ(reason, kFifo);
    EXPECT_TRUE(isFifo(path("fifo")));

    for (int code : {ENOENT, EACCES, EISDIR, ENOSPC, EROFS, EIO, EMFILE, ENOTDIR})
        EXPECT_TRUE(noLatinIn(fileErrorReason(code))) << fileErrorReason(code).toStdString();
    EXPECT_EQ(fileErrorReason(123456), "ошибка файловой системы (код 123456)");
}
