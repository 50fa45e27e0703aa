#include "controls/common/StandardIcons.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QSize kSize(24, 24);

QImage picture(const QIcon& icon) {
    return icon.pixmap(kSize).toImage().convertToFormat(QImage::Format_ARGB32);
}

// An icon theme named `name` in `folder` whose only icon, "media-playback-start", is all red.
void writeTheme(const QString& folder, const QString& name) {
    QDir(folder).mkpath(name + QStringLiteral("/24x24"));
    QFile index(folder + QLatin1Char('/') + name + QStringLiteral("/index.theme"));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=" + name.toLatin1() +
                "\nDirectories=24x24\n\n[24x24]\nSize=24\nType=Fixed\n");
    index.close();
    QImage red(kSize, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(folder + QLatin1Char('/') + name +
                     QStringLiteral("/24x24/media-playback-start.png")));
}

} // namespace

class StandardIconsTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        QIcon::setThemeName(QString());
        QIcon::setThemeSearchPaths(searchPaths_);
    }

    void initTestCase() { searchPaths_ = QIcon::themeSearchPaths(); }

    // The style's own picture, also where the icon theme has one of that name.
    void takesTheStylesPictureNotTheThemes() {
        const QImage own = picture(QApplication::style()->standardIcon(QStyle::SP_MediaPlay));
        QVERIFY(!own.isNull());
        QTemporaryDir dir;
        writeTheme(dir.path(), QStringLiteral("red"));
        QIcon::setThemeSearchPaths({dir.path()});
        QIcon::setThemeName(QStringLiteral("red"));
        const QImage themed = picture(QApplication::style()->standardIcon(QStyle::SP_MediaPlay));
        QCOMPARE(themed.pixelColor(12, 12), QColor(Qt::red)); // the style asks the theme first
        QCOMPARE(picture(kkm::standardIcon(QApplication::style(), QStyle::SP_MediaPlay)), own);
    }

    // Where the theme has nothing of its own, the very same pixels as the style's icon.
    void samePixelsAsTheStyleWithoutATheme() {
        for (QStyle::StandardPixmap p :
             {QStyle::SP_ComputerIcon, QStyle::SP_DriveHDIcon, QStyle::SP_FileDialogDetailedView,
              QStyle::SP_ArrowDown, QStyle::SP_DialogResetButton, QStyle::SP_DialogCloseButton})
            QCOMPARE(picture(kkm::standardIcon(QApplication::style(), p)),
                     picture(QApplication::style()->standardIcon(p)));
    }

    // The application takes the desktop's settings afterwards as it did before.
    void leavesTheDesktopSettingsAsTheyWere() {
        QVERIFY(QGuiApplication::desktopSettingsAware());
        kkm::standardIcon(QApplication::style(), QStyle::SP_MediaPlay);
        QVERIFY(QGuiApplication::desktopSettingsAware());
        QGuiApplication::setDesktopSettingsAware(false);
        kkm::standardIcon(QApplication::style(), QStyle::SP_MediaPlay);
        QVERIFY(!QGuiApplication::desktopSettingsAware());
        QGuiApplication::setDesktopSettingsAware(true);
    }

private:
    QStringList searchPaths_;
};

int RunStandardIconsTests(int argc, char** argv) {
    StandardIconsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "StandardIconsTest.moc"
