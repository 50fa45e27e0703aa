// The shared tool button with a standard picture: the style's own picture, whatever the desktop's
// icon theme holds of that name.

#include "forms/common/MenuAndToolbar.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

class MenuAndToolbarTest : public QObject {
    Q_OBJECT
private slots:
    void standardPictureIsTheStylesNotTheThemes() {
        const QSize size(24, 24);
        const auto picture = [size](const QIcon& icon) {
            return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        };
        QToolBar toolbar;
        const QImage own = picture(toolbar.style()->standardIcon(QStyle::SP_MediaPlay));

        // A theme whose only icon, the one the style would ask it for, is all red.
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("red/24x24")));
        QFile index(dir.filePath(QStringLiteral("red/index.theme")));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=red\nDirectories=24x24\n\n[24x24]\nSize=24\nType=Fixed\n");
        index.close();
        QImage red(size, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(dir.filePath(QStringLiteral("red/24x24/media-playback-start.png"))));
        const QStringList searchPaths = QIcon::themeSearchPaths();
        QIcon::setThemeSearchPaths({dir.path()});
        QIcon::setThemeName(QStringLiteral("red"));

        QToolButton* button = kkm::addToolButton(&toolbar, "Run", QStyle::SP_MediaPlay, QString());
        const QImage shown = picture(button->icon());
        QIcon::setThemeName(QString());
        QIcon::setThemeSearchPaths(searchPaths);
        QVERIFY(!own.isNull());
        QCOMPARE(shown, own);
    }
};

QTEST_MAIN(MenuAndToolbarTest)
#include "MenuAndToolbarTest.moc"
