// The busy guard every window runs its commands through: one command at a time, the window's
// commands switched off and on again on every way out of a command, and a close kept for the
// command's end and done once then; and its wiring to a window: the window's commands handed to
// it once and switched by it, and the close kept.

#include "forms/common/WindowGuard.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QSpinBox>
#include <QStringList>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include <memory>

#include <stdexcept>

using namespace kkm;

namespace {

// A guard whose callbacks write what they are told into one list, in order.
struct Logged {
    CommandGuard guard;
    QStringList log;

    Logged() {
        guard.enableCommands = [this](bool on) { log << (on ? "on" : "off"); };
        guard.showWorking = [this](bool working) { log << (working ? "busy" : "idle"); };
        guard.showClosePending = [this](bool pending) { log << (pending ? "kept" : "unkept"); };
        guard.closeNow = [this] { log << "close"; };
    }
};

// A window that closes only when the guard lets it.
class GuardedWindow : public QWidget {
public:
    GuardedWindow() {
        showGuardOn(guard, this, [this](const QString& note) { notes << note; });
    }
    CommandGuard guard;
    QStringList notes;
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (closeKept(guard, event))
            return;
        ++closes;
        QWidget::closeEvent(event);
    }
};

// A window whose commands are a menu, a toolbar with a button and an action, a number box, Exit
// that stays usable and a Stop button, all handed to its guard.
struct CommandWindow {
    CommandGuard guard;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QMenu* menu = new QMenu(window.get());
    QAction* read = menu->addAction(QStringLiteral("Read"));
    QAction* separator = menu->addSeparator();
    QAction* exit = menu->addAction(QStringLiteral("Exit"));
    QToolBar* toolbar = new QToolBar(window.get());
    QToolButton* readButton = new QToolButton(toolbar);
    QAction* writeAction = toolbar->addAction(QStringLiteral("Write"));
    QToolButton* stopButton = new QToolButton(toolbar);
    QSpinBox* number = new QSpinBox(window.get());

    CommandWindow() {
        toolbar->addWidget(readButton);
        toolbar->addSeparator();
        toolbar->addWidget(stopButton);
        stopButton->setEnabled(false);
        wireCommands(guard, window.get())
            .itemsOf(menu)
            .buttonsOf(toolbar)
            .control(number)
            .stop(stopButton)
            .except(exit);
    }

    // What is enabled, one letter each: the read item, the read button, the write action, the
    // number box, Exit and Stop.
    QString enabled() const {
        QString e;
        for (bool on : {read->isEnabled(), readButton->isEnabled(), writeAction->isEnabled(),
                        number->isEnabled(), exit->isEnabled(), stopButton->isEnabled()})
            e += on ? u'+' : u'-';
        return e;
    }
};

} // namespace

class WindowGuardTest : public QObject {
    Q_OBJECT
private slots:
    // However a command leaves, the window's commands come back on and the next command runs.
    void everyWayOutEnablesTheCommandsAgain() {
        enum class Exit { Normal, EarlyReturn, Exception };
        for (Exit exit : {Exit::Normal, Exit::EarlyReturn, Exit::Exception}) {
            Logged g;
            bool started = false;
            auto command = [&](bool leaveEarly) {
                const CommandGuard::Command running(g.guard);
                if (!running)
                    return;
                started = true;
                QCOMPARE(g.log, (QStringList{"off", "busy"}));
                QVERIFY(g.guard.busy());
                if (leaveEarly)
                    return;
                if (exit == Exit::Exception)
                    throw std::runtime_error("link lost");
                g.log << "work";
            };
            try {
                command(exit == Exit::EarlyReturn);
            } catch (const std::runtime_error&) {
            }
            QVERIFY(started);
            QVERIFY(!g.guard.busy());
            QCOMPARE(g.log.mid(g.log.size() - 2), (QStringList{"on", "idle"}));
            QCOMPARE(g.log.count("off"), 1);
            QCOMPARE(g.log.count("on"), 1);
            QVERIFY(g.guard.run([&] { g.log << "next"; }));
            QCOMPARE(g.log.last(), QStringLiteral("idle"));
            QVERIFY(g.log.contains("next"));
        }
    }

    // What follows a command (its link closed) is done once however it leaves, before the
    // window's commands come back; a refused command does not do it.
    void whatFollowsACommandIsDoneOnEveryWayOut() {
        for (bool throws : {false, true}) {
            Logged g;
            try {
                g.guard.run(
                    [&] {
                        QVERIFY(!g.guard.run([] {}, [&] { g.log << "after refused"; }));
                        if (throws)
                            throw std::runtime_error("link lost");
                    },
                    [&] { g.log << "after"; });
            } catch (const std::runtime_error&) {
            }
            QCOMPARE(g.log, (QStringList{"off", "busy", "after", "on", "idle"}));
        }
    }

    // While one command runs a second does nothing, touches no control and leaves the first's
    // state as it was; the first still ends normally.
    void aSecondCommandIsRefused() {
        Logged g;
        bool secondRan = true;
        bool refused = false;
        QVERIFY(g.guard.run([&] {
            secondRan = false;
            refused = !g.guard.run([&] { secondRan = true; });
            const CommandGuard::Command nested(g.guard, CommandGuard::Controls::Kept);
            refused = refused && !nested;
            QVERIFY(g.guard.busy());
        }));
        QVERIFY(refused);
        QVERIFY(!secondRan);
        QCOMPARE(g.log, (QStringList{"off", "busy", "on", "idle"}));
    }

    // A command that keeps the controls (a modal dialog) never switches them; one whose work is
    // done brings them back before its result box, once, and still holds the window until its
    // end.
    void keptControlsAndEarlyReturnOfTheControls() {
        Logged kept;
        kept.guard.run([&] { kept.guard.workDone(); }, CommandGuard::Controls::Kept);
        QCOMPARE(kept.log, (QStringList{"busy", "idle"}));

        Logged done;
        done.guard.run([&] {
            done.guard.workDone();
            done.log << "result box";
            done.guard.workDone();
            QVERIFY(done.guard.busy());
            QVERIFY(!done.guard.run([] {}));
        });
        QCOMPARE(done.log, (QStringList{"off", "busy", "on", "result box", "idle"}));

        // Outside a command it does nothing.
        done.log.clear();
        done.guard.workDone();
        QVERIFY(done.log.isEmpty());
    }

    // A close asked for during a command (twice, even) is kept, said once, and done once after
    // the commands are back; an idle window's close is not kept, and a later command closes
    // nothing.
    void aKeptCloseIsDoneOnceAfterTheEnd() {
        Logged g;
        QVERIFY(!g.guard.keepClose());
        QVERIFY(g.log.isEmpty());
        g.guard.run([&] {
            QVERIFY(g.guard.keepClose());
            QVERIFY(g.guard.keepClose());
            QVERIFY(g.guard.closePending());
        });
        QCOMPARE(g.log, (QStringList{"off", "busy", "kept", "on", "idle", "unkept", "close"}));
        QVERIFY(!g.guard.closePending());

        // A command that leaves by an exception still does the kept close.
        g.log.clear();
        try {
            g.guard.run([&] {
                g.guard.keepClose();
                throw std::runtime_error("cut");
            });
        } catch (const std::runtime_error&) {
        }
        QCOMPARE(g.log.count("close"), 1);

        g.log.clear();
        g.guard.run([] {});
        QCOMPARE(g.log, (QStringList{"off", "busy", "on", "idle"}));
    }

    // On a window: the busy cursor while a command runs; a close during it is kept, the note
    // says so and is cleared, and the window closes once, after the command's caller has
    // unwound.
    void theWindowClosesOnceTheCommandHasUnwound() {
        GuardedWindow w;
        w.show();
        w.guard.run([&] {
            QCOMPARE(w.cursor().shape(), Qt::BusyCursor);
            QVERIFY(!w.close());
            QVERIFY(!w.close());
            QCOMPARE(w.notes, QStringList{closePendingText()});
        });
        QVERIFY(w.isVisible());
        QCOMPARE(w.notes, (QStringList{closePendingText(), QString()}));
        QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
        QCoreApplication::processEvents();
        QVERIFY(!w.isVisible());
        QCOMPARE(w.closes, 1);
        QCoreApplication::processEvents();
        QCOMPARE(w.closes, 1);
    }

    // The commands handed to the guard are off while a command runs and Stop on, Exit as it
    // was; on again (Stop off) when the command has ended, and under its result box already.
    void handedCommandsAreOffDuringACommand() {
        CommandWindow w;
        QCOMPARE(w.enabled(), QStringLiteral("+++++-"));
        QString during;
        QString underBox;
        w.guard.run([&] {
            during = w.enabled();
            w.guard.workDone();
            underBox = w.enabled();
        });
        QCOMPARE(during, QStringLiteral("----++"));
        QCOMPARE(underBox, QStringLiteral("+++++-"));
        QCOMPARE(w.enabled(), QStringLiteral("+++++-"));
        QVERIFY(w.separator->isEnabled());

        // A command that keeps the controls (a modal dialog) leaves them as they are.
        w.guard.run([&] { during = w.enabled(); }, CommandGuard::Controls::Kept);
        QCOMPARE(during, QStringLiteral("+++++-"));
    }

    // A menu item or a toolbar button added after the window handed its commands over is off
    // during a command too; a control gone meanwhile is passed over.
    void whatIsAddedLaterIsSwitchedToo() {
        CommandWindow w;
        QAction* later = w.menu->addAction(QStringLiteral("Later"));
        auto* laterButton = new QToolButton(w.toolbar);
        w.toolbar->addWidget(laterButton);
        delete w.number;
        w.number = nullptr;
        bool off = false;
        w.guard.run([&] { off = !later->isEnabled() && !laterButton->isEnabled(); });
        QVERIFY(off);
        QVERIFY(later->isEnabled());
        QVERIFY(laterButton->isEnabled());
    }

    // A whole menu goes off by its title; once the window is gone, a command touches nothing of
    // it.
    void aWholeMenuAndAWindowGone() {
        CommandGuard guard;
        auto window = std::make_unique<QWidget>();
        auto* menu = new QMenu(window.get());
        QAction* item = menu->addAction(QStringLiteral("Item"));
        wireCommands(guard, window.get()).wholeMenu(menu);
        bool menuOff = false;
        guard.run([&] { menuOff = !menu->menuAction()->isEnabled() && item->isEnabled(); });
        QVERIFY(menuOff);
        QVERIFY(menu->menuAction()->isEnabled());
        window.reset();
        QVERIFY(guard.run([] {}));
    }
};

QTEST_MAIN(WindowGuardTest)
#include "WindowGuardTest.moc"
