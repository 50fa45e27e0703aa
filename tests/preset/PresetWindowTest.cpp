// The settings utility's main window on the bench: its controls and enabling rules, the
// settings dialog and the About box, the device commands and the files through the window, and
// the busy guard.

#include "controls/statusbar/zsbStatusBar.h"
#include "core/text/TextFile.h"
#include "preset/main/PresetApp.h"
#include "preset/main/SettingsMap.h"
#include "sim/board52/Board52.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/rig/BenchRig.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WindowTestBound.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <optional>

using namespace kkm;
using namespace kkm::preset;

namespace {

const QString kWarningStart = QStringLiteral("Внимание!\r\n\r\nПеред чтением и записью");

// Bench fixture for one window. The temp folder, rig, prompter and platform are declared before
// `app`, so they exist when PresetApp is built and are destroyed after it. The rig's simulated
// ports and clock replace the real ones, and the temp folder serves as the program folder, so ini
// and image files land there.
struct Window {
    explicit Window(PresetModel model)
        : rig(model == PresetModel::Tr52 ? sim::Model::Tr52 : sim::Model::Tr52_01) {
        sim::writeFixtureImages(dir.path());
        rig.startCpu(sim::registerProgramImage(8192, "register"));
        platform.ports = &rig.ports();
        platform.clock = &rig.clock();
        platform.programFolder = dir.path();
        platform.prompter = &prompter;
        // Every time the application pumps events during a command, the bound is checked against
        // the rig's clock. Then `duringCommand` runs if set, and only after that does Qt deliver
        // events. This hook is how a test acts in the middle of a running command.
        platform.processEvents = [this] {
            bound.check(*platform.clock);
            if (duringCommand)
                duringCommand();
            QCoreApplication::processEvents();
        };
        // With this version string, aboutBoxAndTheWarningAfterIt expects the About box's version
        // label to read "Версия 1.0".
        app = std::make_unique<PresetApp>(model, platform, [] { return QString("1.0.0.17"); });
    }
    TMainForm& form() { return app->mainForm; }
    // Looks a child of the main form up by object name. It yields null when no child of that name
    // and type exists, which startStatePerBuild uses to check which controls a build has.
    template <typename T> T* find(const char* name) {
        return form().findChild<T*>(QString::fromLatin1(name));
    }
    QStringList told() const { return prompter.told(); }
    // Counts the told texts that begin with kWarningStart. For example, after the start plus one
    // closed dialog, it returns 2.
    int warnings() const {
        int n = 0;
        for (const QString& t : prompter.told())
            n += t.startsWith(kWarningStart) ? 1 : 0;
        return n;
    }
    // Text of the status bar's first panel, where commands and the header filter report.
    QString status() { return form().StatusBar->Panels().GetItem(0)->Text(); }
    // Opens the editor of header row `row` on the "Чек" tab.
    QLineEdit* editHeaderLine(int row) {
        // A closed editor waiting for deletion is still a child of the grid and could be found
        // instead of the new one. Flushing deferred deletes first leaves only the editor opened
        // below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // editors closed
        TMainForm& f = form();
        f.PageControl->setCurrentWidget(f.CheckTabSheet);
        // Lets the tab switch take effect so the grid is shown before an editor is opened in it.
        QCoreApplication::processEvents();
        // Column 1 holds the line's text; column 0 holds its check state.
        const QModelIndex cell = f.TittleMT->index(row, 1);
        f.TittleDBGrid->setCurrentIndex(cell);
        f.TittleDBGrid->edit(cell);
        // Null when no editor opened; every caller checks it.
        return f.TittleDBGrid->findChild<QLineEdit*>();
    }
    void show() {
        form().show();
        // Waits until the window is really on screen, because later checks rely on focus and on
        // painted widths.
        QVERIFY(QTest::qWaitForWindowExposed(&form()));
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    sim::BenchRig rig;
    ScriptedPrompter prompter;
    Platform platform;
    kkm::testing::WindowTestBound bound;
    // Runs from processEvents while a command is under way; empty means nothing extra happens.
    std::function<void()> duringCommand;
    std::unique_ptr<PresetApp> app;
};

// Types `text` into `w` key by key, as a keyboard that has its letters would.
void typeText(QWidget* w, const QString& text) {
    // Each character goes as a press and release with key code 0 and the character as text.
    // Letters without a Qt key code, such as Cyrillic or "₽", still reach the widget's input
    // filtering as typed text.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// Runs `step` once the modal dialog of the application is up.
void whenModal(std::function<void(QWidget*)> step) {
    // The zero timer fires only once the event loop runs, which is inside the dialog's own modal
    // loop. So it must be scheduled before the action that opens the dialog, since triggering that
    // action returns only after the dialog closes.
    QTimer::singleShot(0, [step] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        step(modal);
    });
}

} // namespace

// Each private slot is one test; QTEST_MAIN runs them in declaration order, each with its own
// Window.
class PresetWindowTest : public QObject {
    Q_OBJECT
private slots:
    void startStatePerBuild_data();
    void startStatePerBuild();
    void enablingRules();
    void setupDialogStoresThePortOnlyOnOk();
    void aboutBoxAndTheWarningAfterIt();
    void readFillsTheWindow();
    void ratesAreWholeButKeepAFractionRead();
    void rateInputIsWhole();
    void saveLeavesTheGridsOnTheirFirstRows();
    void writeTakesTheRowBeingTyped();
    void headerRefusesWhatTheChipCannotHold();
    void aLineOf18CharactersKeepsTheLastOneInItsEditor();
    void saveAndOpenThroughTheWindow();
    void openTellsWhatTheFileLacks();
    void closeDuringACommandWaitsForIt();
    void pictureOfTheWindow();
};

// The model travels through the data table as an int and is cast back to PresetModel in the test.
void PresetWindowTest::startStatePerBuild_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("bright");
    // Each build has its own caption and start brightness: 2 for 52TR and 10 for 52TR-01.
    QTest::newRow("52TR") << int(PresetModel::Tr52) << "Утилита программирования ККМ ВЕЛ-52TR" << 2;
    QTest::newRow("52TR-01") << int(PresetModel::Tr52_01)
                             << "Утилита программирования ККМ ВЕЛ-52TR-01" << 10;
}

void PresetWindowTest::startStatePerBuild() {
    QFETCH(int, model);
    QFETCH(QString, caption);
    QFETCH(int, bright);
    Window w{PresetModel(model)};
    w.show();
    TMainForm& f = w.form();
    QCOMPARE(f.windowTitle(), caption);
    // The start warning is the first thing the window tells, which is why the first record's
    // caption is checked next.
    QCOMPARE(w.warnings(), 1); // at start
    QCOMPARE(w.prompter.records.first().caption, QStringLiteral("Информация"));
    QCOMPARE(f.PageControl->currentIndex(), 0);
    QCOMPARE(w.find<QSpinBox>("CheckBrightSpin")->value(), bright);
    const bool tr01 = PresetModel(model) == PresetModel::Tr52_01;
    // A control absent from a build makes `find` return null. The print-type spin exists only in
    // 52TR-01 and the height combo only in 52TR.
    QCOMPARE(w.find<QSpinBox>("PrintTypeSpin") != nullptr, tr01);
    QCOMPARE(w.find<QComboBox>("CheckHeightCB") != nullptr, !tr01);
    // Guarded, because in 52TR-01 the combo is null.
    if (!tr01)
        QCOMPARE(w.find<QComboBox>("CheckHeightCB")->currentText(), QStringLiteral("Низкая"));
    QCOMPARE(w.find<QDoubleSpinBox>("LimitSumCalc")->value(), 1000000.0);
    QCOMPARE(w.find<QSpinBox>("StationNoSpin")->value(), 1);
    QCOMPARE(w.find<QSpinBox>("LocPrefSpin")->value(), 20);
    QCOMPARE(w.find<QSpinBox>("PrintCountMKSpin")->value(), 10);
    QCOMPARE(w.find<QComboBox>("SaleModeCB")->currentText(), QStringLiteral("Товары"));
    // At start the cashier, section-tax and section-rate controls are disabled, because cashiers
    // and sections are off.
    QVERIFY(!w.find<QCheckBox>("Cash1StatCB")->isEnabled());
    QVERIFY(!w.find<QCheckBox>("Sect8NspCB")->isEnabled());
    QVERIFY(!w.find<QDoubleSpinBox>("Sect1NdsCalc")->isEnabled());
    QVERIFY(w.find<QLabel>("Label26")->isHidden());
    // The header model has 6 rows and the footer model 3.
    QCOMPARE(f.findChild<QStandardItemModel*>("TittleMT")->rowCount(), 6);
    QCOMPARE(f.findChild<QStandardItemModel*>("BottomMT")->rowCount(), 3);
    QCOMPARE(f.StatusBar->Panels().Count(), 1);
    QVERIFY(!f.StatusBar->SizeGrip());
    for (const char* name :
         {"OpenMM", "SaveMM", "CloseMM", "ReadMM", "WriteMM", "SetupMM", "AboutMM"})
        QVERIFY2(w.find<QAction>(name), name);
    // A brightness above the designed maximum can be entered in both builds.
    QSpinBox* bright25 = w.find<QSpinBox>("CheckBrightSpin");
    // 25 is accepted. The whole settings record then equals the start settings with only Bright
    // changed, so no other field moved with it.
    bright25->setValue(25);
    QCOMPARE(bright25->value(), 25);
    QCOMPARE(f.settings(), [&] {
        TKkmSettings s = startSettings(f.profile());
        s.Bright = 25;
        return s;
    }());
}

// Discounts on (index 1) hide the section rate fields and show Label26; off (index 0) reverses
// this. The sections check box separately decides whether those controls are enabled. The loop
// runs both section states so each rule is seen with the other in either state.
void PresetWindowTest::enablingRules() {
    Window w(PresetModel::Tr52_01);
    TMainForm& f = w.form();
    f.show();
    auto ndsVisible = [&] {
        return !f.SectNdsCalc[0]->isHidden() && !f.SectNdsCalc[7]->isHidden();
    };
    for (bool sections : {false, true}) {
        f.SectEnabledCB->setChecked(sections);
        f.DiscEnabledCB->setCurrentIndex(1); // "Да"
        QVERIFY(!ndsVisible());
        QVERIFY(!f.Label26->isHidden());
        QCOMPARE(f.SectNspCB[0]->isEnabled(), sections);
        f.DiscEnabledCB->setCurrentIndex(0);
        QVERIFY(ndsVisible());
        QVERIFY(f.Label26->isHidden());
        QCOMPARE(f.SectNdsCalc[3]->isEnabled(), sections);
    }
    // The tax rate field does not depend on the sections switch.
    QVERIFY(f.NspCalc->isEnabled());
    f.CashEnabledCB->setChecked(true);
    f.CashStatCB[2]->setChecked(true);
    // Turning the cashiers off after marking cashier 3 shows that disabling keeps the mark.
    f.CashEnabledCB->setChecked(false);
    QVERIFY(!f.CashStatCB[2]->isEnabled());
    QVERIFY(f.CashStatCB[2]->isChecked()); // disabled, but keeps its mark
}

void PresetWindowTest::setupDialogStoresThePortOnlyOnOk() {
    Window w(PresetModel::Tr52);
    w.show();
    IniFile& ini = w.form().ini();
    // The ini file sits in the temp folder and is not created until something is stored.
    const QString iniPath = QDir(w.dir.path()).filePath("PresetTool52TR.ini");
    QCOMPARE(ini.FileName(), iniPath);
    whenModal([](QWidget* dialog) {
        auto* setup = qobject_cast<TSetupForm*>(dialog);
        QVERIFY(setup);
        QCOMPARE(setup->windowTitle(), QStringLiteral("Настройка"));
        QCOMPARE(setup->ComSpin->value(), 1);
        QVERIFY(!setup->KkmTypeCombo->isEnabled());
        // The register type is fixed by the build and cannot be changed in the dialog.
        QCOMPARE(setup->KkmTypeCombo->currentText(), QStringLiteral("VEL-52TR"));
        setup->ComSpin->setValue(7);
        setup->CancelButton->click();
    });
    w.form().SetupMM->trigger();
    // Cancel with the spin at 7 leaves no file at all.
    QVERIFY(!QFile::exists(iniPath));
    // Closing the setup dialog shows the warning once more: the start one plus this one.
    QCOMPARE(w.warnings(), 2); // again when the dialog has closed
    whenModal([](QWidget* dialog) {
        auto* setup = qobject_cast<TSetupForm*>(dialog);
        setup->ComSpin->setValue(7);
        setup->OkButton->click();
    });
    w.form().SetupMM->trigger();
    // The default of 1 would come back if nothing were stored, so 7 proves OK wrote the port.
    QCOMPARE(ini.ReadInteger("Common", "Port", 1), 7);
    // Reopening shows the stored 7, so the dialog reads its value back from the ini.
    whenModal([](QWidget* dialog) {
        QCOMPARE(qobject_cast<TSetupForm*>(dialog)->ComSpin->value(), 7);
        qobject_cast<TSetupForm*>(dialog)->CancelButton->click();
    });
    w.form().SetupMM->trigger();
}

void PresetWindowTest::aboutBoxAndTheWarningAfterIt() {
    for (PresetModel model : {PresetModel::Tr52, PresetModel::Tr52_01}) {
        Window w(model);
        w.show();
        QStringList texts;
        whenModal([&](QWidget* dialog) {
            auto* about = qobject_cast<TAboutBox*>(dialog);
            QVERIFY(about);
            for (QLabel* l : about->ProductLabels)
                texts << l->text();
            // Either label pointer may be null; the text is taken from whichever exists.
            texts << (about->VersionLabel ? about->VersionLabel : about->Version)->text();
            about->OKButton->click();
        });
        w.form().AboutMM->trigger();
        const QString product = model == PresetModel::Tr52 ? "ККМ ВЕЛ-52ТР" : "ККМ ВЕЛ-52ТР-01";
        QCOMPARE(texts,
                 (QStringList{product, "Программирование", "начальных установок", "Версия 1.0"}));
        // As with the setup dialog, closing the About box repeats the warning once.
        QCOMPARE(w.warnings(), 2);
    }
}

void PresetWindowTest::readFillsTheWindow() {
    Window w(PresetModel::Tr52);
    w.show();
    TKkmSettings stored = startSettings(w.form().profile());
    stored.DiscEnabled = 1;
    stored.CashEnabled = true;
    stored.CashStat[4] = true;
    stored.SectEnabled = true;
    stored.StationNo = 11;
    stored.Height = 1;
    stored.PrintCountMK = 33;
    stored.LimitSum = 5000;
    stored.Bright = 7;
    stored.Tittle[1] = {true, "ТЕСТ"};
    // The first chip::ImageSize bytes of the journal are encoded with `stored` and put back at the
    // same offset, so the journal beyond the image stays as it was.
    QByteArray image = w.rig.board52()->journal().bytes().left(chip::ImageSize);
    encodeIntoImage(image, stored, w.form().profile());
    w.rig.board52()->journal().bytes().replace(0, image.size(), image);

    // The closing box comes up over the values read, their enabling rules applied.
    TMainForm& f = w.form();
    // Stays empty unless a box is told, so the check below also proves a box came up.
    std::optional<TKkmSettings> atBox;
    bool cashierEnabledAtBox = false;
    w.prompter.onTell = [&](const QString&) {
        atBox = f.settings();
        // The command holds the tabs disabled; the rule switches the box within them.
        cashierEnabledAtBox = f.CashStatCB[4]->isEnabledTo(f.PageControl);
    };
    // Clears the start warning so that told() lists only what the read says.
    w.prompter.records.clear();
    f.ReadButton->click();
    QCOMPARE(w.told(), QStringList{"Чтение установок успешно завершено"});
    QCOMPARE(w.status(), QStringLiteral("Чтение установок - Ok!"));
    // Equal settings at the box and afterwards show that the window was filled before the box came
    // up, not after it closed.
    QVERIFY(atBox && *atBox == f.settings());
    QVERIFY(cashierEnabledAtBox);
    QCOMPARE(f.LimitSumCalc->value(), 5000.0);
    QCOMPARE(f.CheckBrightSpin->value(), 7);
    QCOMPARE(f.StationNoSpin->value(), 11);
    // Height 1 shows as "Высокая", whereas the start value shows "Низкая".
    QCOMPARE(f.CheckHeightCB->currentText(), QStringLiteral("Высокая"));
    QCOMPARE(f.PrintCountMKSpin->value(), 33);
    QVERIFY(f.CashStatCB[4]->isChecked() && f.CashStatCB[4]->isEnabled());
    QVERIFY(f.SectNspCB[0]->isEnabled());
    QVERIFY(f.SectNdsCalc[0]->isHidden()); // discounts on
    QVERIFY(!f.Label26->isHidden());
    // "ТЕСТ" comes back padded with spaces to 18 characters (4 letters + 14 spaces).
    QCOMPARE(f.TittleMT->item(1, 1)->text(), QStringLiteral("ТЕСТ").leftJustified(18));
    QCOMPARE(f.TittleMT->item(1, 0)->checkState(), Qt::Checked);
    QCOMPARE(f.BottomMT->item(0, 1)->text(), QString()); // written empty
    QVERIFY(f.ReadButton->isEnabled());
}

// The shown field is whole, but the settings keep a fraction read in. A value above the field's
// maximum comes back as 99: 120 → 99.
void PresetWindowTest::ratesAreWholeButKeepAFractionRead() {
    Window w(PresetModel::Tr52_01);
    TMainForm& f = w.form();
    TKkmSettings s = f.settings();
    s.NspValue = 5;
    s.SectNdsValue[0] = 18.5; // 1850 in the register's record
    s.SectNdsValue[1] = 120;  // beyond the edit's range
    f.setSettings(s);
    QCOMPARE(f.NspCalc->text(), QStringLiteral("5"));
    QCOMPARE(f.settings().SectNdsValue[0], 18.5);
    QCOMPARE(f.settings().SectNdsValue[1], 99.0);
}

// The rates are typed as whole numbers of at most two digits; a fraction from the register is
// shown whole, and becomes a whole number once edited.
void PresetWindowTest::rateInputIsWhole() {
    Window w(PresetModel::Tr52);
    w.show();
    TMainForm& f = w.form();
    f.PageControl->setCurrentWidget(f.TabSheetSect);
    f.SectEnabledCB->setChecked(true);
    QCoreApplication::processEvents();
    const auto edit = [](QDoubleSpinBox* calc) { return calc->findChild<QLineEdit*>(); };
    const auto retype = [&](QDoubleSpinBox* calc, const QString& keys) {
        calc->setFocus();
        edit(calc)->selectAll();
        QTest::keyClicks(edit(calc), keys);
        QTest::keyClick(edit(calc), Qt::Key_Return);
    };
    const auto fits = [&](QDoubleSpinBox* calc) {
        QLineEdit* e = edit(calc);
        const QMargins m = e->textMargins();
        return e->fontMetrics().horizontalAdvance(e->text()) <=
               e->contentsRect().width() - m.left() - m.right() - 2 * 2;
    };

    // Both the point and the comma are typed. Either way the field keeps only the whole part, 18.
    for (const char* typed : {"18.57", "18,57"}) {
        retype(f.SectNdsCalc[0], QString::fromLatin1(typed));
        QCOMPARE(f.SectNdsCalc[0]->text(), QStringLiteral("18"));
        QCOMPARE(f.SectNdsCalc[0]->value(), 18.0);
    }
    // Only two digits fit, so "123" leaves 12.
    retype(f.NspCalc, "123");
    QCOMPARE(f.NspCalc->value(), 12.0);
    retype(f.NspCalc, "99");
    QCOMPARE(f.NspCalc->value(), 99.0);
    // This width is used later to check that editing a fractional value does not widen the field.
    const int narrow = f.SectNdsCalc[1]->width();
    // fits() compares the text's pixel width with the field's content width minus its text margins
    // and a small fixed allowance.
    QVERIFY(fits(f.NspCalc));

    // A value the register holds, 18.29 %: kept and shown whole until it is edited.
    TKkmSettings s = f.settings();
    s.SectNdsValue[1] = 18.29;
    s.NspValue = 7.5;
    f.setSettings(s);
    // A read-in fraction is shown in the field's locale formatting until it is edited.
    QCOMPARE(f.SectNdsCalc[1]->text(), f.SectNdsCalc[1]->locale().toString(18.29));
    QVERIFY(fits(f.SectNdsCalc[1]));
    QVERIFY(fits(f.NspCalc));
    QCOMPARE(f.settings().SectNdsValue[1], 18.29);
    // Deleting its last digit and leaving the field keeps the whole part.
    f.SectNdsCalc[1]->setFocus();
    // Backspace from the end turns "18.29" into "18.2", and Return makes it whole: 18.
    edit(f.SectNdsCalc[1])->end(false);
    QTest::keyClick(edit(f.SectNdsCalc[1]), Qt::Key_Backspace);
    QTest::keyClick(edit(f.SectNdsCalc[1]), Qt::Key_Return);
    QCOMPARE(f.SectNdsCalc[1]->value(), 18.0);
    QCOMPARE(f.SectNdsCalc[1]->width(), narrow);
    // The arrow keys step to whole numbers.
    f.NspCalc->setFocus();
    // Up from 7.5 lands on 8, not 8.5, so stepping moves to whole numbers.
    QTest::keyClick(edit(f.NspCalc), Qt::Key_Up);
    QCOMPARE(f.NspCalc->value(), 8.0);

    const QString path = QDir(w.dir.path()).filePath("rates.dat");
    w.prompter.fileNames = {path};
    f.SaveButton->click();
    QByteArray bytes;
    QVERIFY(readWholeFile(path, &bytes));
    // Section 1 holds the typed 18 and section 2 the edited 18.29 → 18; both are saved whole, like
    // NspValue 8.
    QVERIFY(bytes.contains("Sect1NdsValue=18\r\nSect2NdsValue=18\r\n"));
    QVERIFY(bytes.contains("NspValue=8\r\n"));
    // The picture is saved in the working directory for looking at by eye.
    QVERIFY(f.grab().save(QStringLiteral("preset_rates.png")));
}

// Saving visits every header and footer row; the grids are on their first rows afterwards.
void PresetWindowTest::saveLeavesTheGridsOnTheirFirstRows() {
    Window w(PresetModel::Tr52_01);
    w.show();
    TMainForm& f = w.form();
    f.PageControl->setCurrentWidget(f.CheckTabSheet);
    // Other rows are made current first, so returning to row 0 is caused by the save.
    f.TittleDBGrid->setCurrentIndex(f.TittleMT->index(4, 1));
    f.BottomDBGrid->setCurrentIndex(f.BottomMT->index(2, 1));
    w.prompter.fileNames = {QDir(w.dir.path()).filePath("rows.dat")};
    f.SaveButton->click();
    QCOMPARE(f.TittleDBGrid->currentIndex().row(), 0);
    QCOMPARE(f.BottomDBGrid->currentIndex().row(), 0);
}

void PresetWindowTest::writeTakesTheRowBeingTyped() {
    Window w(PresetModel::Tr52_01);
    w.show();
    TMainForm& f = w.form();
    // "Typed line that is" is 18 characters, so the rest of the long text is refused by the
    // editor.
    QLineEdit* editor = w.editHeaderLine(2);
    QVERIFY(editor);
    QTest::keyClicks(editor, "Typed line that is too long");
    QCOMPARE(editor->text(), QStringLiteral("Typed line that is"));
    // The editor is still open and its text uncommitted, so the write must take the row from the
    // editor itself.
    f.WriteMM->trigger(); // the menu, so the editor keeps its focus
    QCOMPARE(w.told().last(),
             QStringLiteral("Запись установок успешно завершена. Для вступления\r\n"
                            "установок в силу необходимо перестартовать ККМ."));
    // Header records are 19 bytes each: a leading byte followed by the 18 characters. Row 2 starts
    // two records past the block's start.
    const QByteArray line = w.rig.board52()->journal().bytes().mid(0x140 + 19 * 2, 19);
    QCOMPARE(line, QByteArray("\x01Typed line that is"));
    QCOMPARE(f.TittleMT->item(2, 1)->text(), QStringLiteral("Typed line that is"));
}

// A line from a file whose 18th character lies beyond the 16-bit range: the editor shows it whole,
// gives it back whole, and takes no 19th character; the window closes with it open.
void PresetWindowTest::aLineOf18CharactersKeepsTheLastOneInItsEditor() {
    Window w(PresetModel::Tr52_01);
    w.show();
    TMainForm& f = w.form();
    // The emoji takes two UTF-16 units, so the QString has 19 units but only 18 characters.
    const QString line = QString(17, u'К') + QString::fromUtf8("😀");
    TKkmSettings s = f.settings();
    s.Tittle[3].Text = line;
    f.setSettings(s);
    QLineEdit* editor = w.editHeaderLine(3);
    QVERIFY(editor);
    QCOMPARE(editor->text(), line);
    // PostLineEdits commits open editors into the model; the line must come back unchanged.
    f.PostLineEdits();
    QCOMPARE(f.settings().Tittle[3].Text, line);

    editor = w.editHeaderLine(3);
    QVERIFY(editor);
    // With 17 characters in place, the first "Ж" makes 18 and the second is refused.
    editor->setText(QString(17, u'К'));
    typeText(editor, QStringLiteral("ЖЖ"));
    QCOMPARE(editor->text(), QString(17, u'К') + u'Ж');
    f.PostLineEdits();
    QCOMPARE(f.settings().Tittle[3].Text, QString(17, u'К') + u'Ж');

    // Reopening after restoring the emoji line checks that the editor gets focus and the line is
    // shown whole again.
    f.setSettings(s);
    editor = w.editHeaderLine(3);
    QVERIFY(editor);
    QVERIFY(editor->hasFocus());
    QCOMPARE(editor->text(), line);
}

// The rouble sign is refused as it is typed, and a line that holds it (from a file) is told at
// "Записать" before the register is touched.
void PresetWindowTest::headerRefusesWhatTheChipCannotHold() {
    Window w(PresetModel::Tr52_01);
    w.show();
    TMainForm& f = w.form();
    QLineEdit* editor = w.editHeaderLine(1);
    QVERIFY(editor);
    typeText(editor, QStringLiteral("Цена ₽ 5"));
    // "₽" is dropped as it is typed, and the status bar says why.
    QCOMPARE(editor->text(), QStringLiteral("Цена  5"));
    QCOMPARE(
        w.status(),
        QStringLiteral("Знак не введён: в кодировке Windows-1251, в которой ККМ "
                       "хранит строки чека, нет знака «₽» (U+20BD)"));
    // Text inserted directly, not only by key events, is filtered too.
    editor->insert(QStringLiteral("é"));
    QCOMPARE(editor->text(), QStringLiteral("Цена  5"));
    f.PostLineEdits();
    QCOMPARE(f.TittleMT->item(1, 1)->text(), QStringLiteral("Цена  5"));

    // Set on the model directly, this footer text bypasses the editor's filter, so only the write
    // can catch it.
    f.BottomMT->item(2, 1)->setText(QStringLiteral("Қазақ"));
    const QByteArray chip = w.rig.board52()->journal().bytes();
    // Exactly one new record after the click means the refusal is the only thing told.
    const qsizetype asked = w.prompter.records.size();
    f.WriteButton->click();
    QCOMPARE(w.prompter.records.size(), asked + 1);
    QCOMPARE(w.told().last(),
             QStringLiteral("Строку подвала 3 нельзя записать: в кодировке Windows-1251, в которой "
                            "ККМ хранит строки чека, нет знака «Қ» (U+049A).\r\n"
                            "Установки в ККМ не записаны."));
    // The chip is unchanged, so the check ran before any byte was sent.
    QCOMPARE(w.rig.board52()->journal().bytes(), chip);
}

void PresetWindowTest::saveAndOpenThroughTheWindow() {
    Window w(PresetModel::Tr52_01);
    w.show();
    TMainForm& f = w.form();
    const QString path = QDir(w.dir.path()).filePath("shop");
    // The section values are set while sections are on, then sections are turned off, so the saved
    // file holds marks on disabled controls.
    f.SectEnabledCB->setChecked(true);
    f.SectNspCB[1]->setChecked(true);
    f.SectNdsCalc[1]->setValue(18);
    f.SectEnabledCB->setChecked(false);
    f.Adm2PassSpin->setValue(4321);
    f.TittleMT->item(0, 1)->setText("Магазин");
    const TKkmSettings saved = f.settings();
    w.prompter.fileNames = {path};
    f.SaveButton->click();
    // The dialog's name "shop" is saved with ".dat" added.
    QVERIFY(QFile::exists(path + ".dat"));

    f.Adm2PassSpin->setValue(1);
    f.TittleMT->item(0, 1)->setText("other");
    f.LocPrefSpin->setValue(27);
    w.prompter.fileNames = {path + ".dat"};
    f.OpenButton->click();
    TKkmSettings expected = saved;
    // LocPref changed after saving survives the open, since the file does not carry it.
    expected.LocPref = 27; // not kept in the file
    QCOMPARE(f.settings(), expected);
    // After opening, the section controls are disabled again but keep their marks.
    QVERIFY(!f.SectNspCB[1]->isEnabled());
    QVERIFY(!f.SectNdsCalc[1]->isEnabled());
    QVERIFY(f.SectNspCB[1]->isChecked());

    // Cancelled dialogs change nothing.
    f.OpenButton->click();
    f.SaveButton->click();
    QCOMPARE(f.settings(), expected);

    // A file that cannot be written is told.
    w.prompter.fileNames = {QDir(w.dir.path()).filePath("no/such/folder/x.dat")};
    f.SaveButton->click();
    QVERIFY(w.told().last().startsWith("Не удалось записать файл"));
}

// A file without settings leaves the window as it was; one missing some keys names them; a header
// byte that is not printable shows as its picture and stays in the line.
void PresetWindowTest::openTellsWhatTheFileLacks() {
    Window w(PresetModel::Tr52_01);
    w.show();
    TMainForm& f = w.form();
    f.Adm1PassSpin->setValue(1234);
    const TKkmSettings shown = f.settings();
    const QString empty = QDir(w.dir.path()).filePath("empty.dat");
    // An empty file is opened first: the window keeps every value, including Adm1Pass 1234.
    QVERIFY(writeFileAtomic(empty, ""));
    w.prompter.fileNames = {empty};
    f.OpenButton->click();
    QVERIFY(w.told().last().contains("не содержит установок ККМ"));
    QCOMPARE(f.settings(), shown);

    const QString part = QDir(w.dir.path()).filePath("part.dat");
    // This file's lines end in a bare CR and it carries only a few keys. The told text must name
    // the missing ones and not the ones present.
    QVERIFY(writeFileAtomic(part, "[Sections]\rSect5NdsValue=12.7\r[Check]\rTittleText1=AB\x98"
                                  "0ACD\rTittleAttr1=1\r"));
    w.prompter.fileNames = {part};
    f.OpenButton->click();
    const QString told = w.told().last();
    QVERIFY(told.contains("NetMode, DiscEnabled"));
    QVERIFY(told.contains("Adm1Pass"));
    QVERIFY(!told.contains("Sect5NdsValue"));
    // A missing password key becomes 0 rather than keeping the shown 1234.
    QCOMPARE(f.settings().Adm1Pass, 0);
    // 12.7 from the file is shown whole, rounded: "13".
    QCOMPARE(f.SectNdsCalc[4]->text(), QStringLiteral("13"));
    QCOMPARE(f.TittleMT->item(0, 1)->text(), QStringLiteral("AB\nCD"));
    const QModelIndex cell = f.TittleMT->index(0, 1);
    // The grid shows the line break as the picture "␊", the editor edits that picture, and
    // committing turns it back into a real line break.
    QCOMPARE(qobject_cast<QStyledItemDelegate*>(f.TittleDBGrid->itemDelegateForIndex(cell))
                 ->displayText(cell.data(), QLocale()),
             QStringLiteral("AB\u240ACD"));
    f.PageControl->setCurrentWidget(f.CheckTabSheet);
    f.TittleDBGrid->setCurrentIndex(cell);
    f.TittleDBGrid->edit(cell);
    auto* editor = f.TittleDBGrid->findChild<QLineEdit*>();
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("AB\u240ACD"));
    editor->end(false);
    QTest::keyClicks(editor, "E");
    f.PostLineEdits();
    QCOMPARE(f.TittleMT->item(0, 1)->text(), QStringLiteral("AB\nCDE"));
}

void PresetWindowTest::closeDuringACommandWaitsForIt() {
    Window w(PresetModel::Tr52);
    w.show();
    TMainForm& f = w.form();
    bool closedDuring = false, readButtonDuring = true;
    int commandsDuring = 0;
    w.duringCommand = [&] {
        // Only the first pass acts; later passes merely count.
        if (commandsDuring++ == 0) {
            f.close();
            // The close and the second read are asked for while the first read is still running.
            f.ReadMMClick(); // a second command is refused while one runs
            closedDuring = !f.isVisible();
            readButtonDuring = f.ReadButton->isEnabled();
        }
    };
    w.prompter.records.clear();
    f.ReadMM->trigger();
    w.duringCommand = nullptr;
    // The window is still visible at that point, so the close waits for the command to end.
    QVERIFY(!closedDuring);
    QVERIFY(!readButtonDuring);
    int questions = 0;
    for (const auto& r : w.prompter.records)
        questions += r.kind == ScriptedPrompter::Record::Ask ? 1 : 0;
    // One question in all proves the second read never got as far as asking.
    QCOMPARE(questions, 1);
    QCOMPARE(w.told().last(), QStringLiteral("Чтение установок успешно завершено"));
    // The deferred close happens after the command finishes, and by then the register link is
    // closed.
    QTRY_VERIFY(!f.isVisible()); // the close follows the command
    QVERIFY(!f.link().isOpen());
}

void PresetWindowTest::pictureOfTheWindow() {
    for (PresetModel model : {PresetModel::Tr52, PresetModel::Tr52_01}) {
        Window w(model);
        w.show();
        TMainForm& f = w.form();
        f.TittleMT->item(0, 1)->setText("ЗАГОЛОВОК");
        f.TittleMT->item(0, 0)->setCheckState(Qt::Checked);
        const char* suffix = model == PresetModel::Tr52 ? "52TR" : "52TR_01";
        // Each tab, the About box and the setup dialog of each build are saved as pictures in the
        // working directory.
        for (int tab = 0; tab < f.PageControl->count(); ++tab) {
            f.PageControl->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            QVERIFY(f.grab().save(QStringLiteral("preset_%1_tab%2.png").arg(suffix).arg(tab)));
        }
        w.app->aboutBox.show();
        QVERIFY(w.app->aboutBox.grab().save(QStringLiteral("preset_%1_about.png").arg(suffix)));
        w.app->aboutBox.hide();
        w.app->setupForm.show();
        QVERIFY(w.app->setupForm.grab().save(QStringLiteral("preset_%1_setup.png").arg(suffix)));
        w.app->setupForm.hide();
    }
}

// QTEST_MAIN builds the application and runs every private slot. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(PresetWindowTest)
#include "PresetWindowTest.moc"
