/*
 * Builds and runs the main window of the register settings program: four tabs of controls, two
 * receipt-line grids, a menu, a toolbar and a status line. settings() reads every control into a
 * TKkmSettings, and setSettings() writes one back after clampToControls. The file commands and the
 * read/write commands pass through these two, and the read/write commands go to SettingsExchange
 * over the TMicroController link. Each command runs inside guard_; closeEvent waits for the
 * running command, and only then closes the link. enablingRules must follow any bulk change of the
 * controls so that enabling and visibility match the check boxes and the discount list.
 */
#include "MainUnit.h"

#include "LineDelegate.h"
#include "RateEdit.h"
#include "SettingsFile.h"
#include "SettingsMap.h"
#include "SetupUnit.h"
#include "controls/statusbar/zsbStatusBar.h"
#include "forms/about/About.h"
#include "forms/common/MenuAndToolbar.h"
#include "forms/common/WindowGuard.h"
#include "forms/common/WindowPlace.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kkm::preset {

namespace {

// The fixed client size; the constructor adds the menu bar's height to it.
constexpr int kClientWidth = 409;
constexpr int kClientHeight = 338;
// Every row of a line grid and its header has this height in pixels, and the grid's fixed height
// is derived from it.
constexpr int kLineRowHeight = 15;
// The two entries of every yes/no list; index 0 is "Нет", matching the 0 default of the yes/no
// fields.
const QString kNoYes[] = {QStringLiteral("Нет"), QStringLiteral("Да")};

// Every list starts on its first entry, index 0, like the defaults in TKkmSettings.
QComboBox* makeList(QWidget* parent, const char* name, const QStringList& items) {
    auto* cb = new QComboBox(parent);
    cb->setObjectName(QString::fromLatin1(name));
    cb->setEditable(false);
    cb->addItems(items);
    cb->setCurrentIndex(0);
    return cb;
}

QComboBox* makeNoYes(QWidget* parent, const char* name) {
    return makeList(parent, name, {kNoYes[0], kNoYes[1]});
}

// The width grows by 8 pixels per digit. For example, 2 characters give 44 pixels and 8 give 92.
QSpinBox* makeSpin(QWidget* parent, const QString& name, int lo, int hi, int value, int chars) {
    auto* sp = new QSpinBox(parent);
    sp->setObjectName(name);
    sp->setRange(lo, hi);
    sp->setValue(value);
    sp->setFixedWidth(28 + 8 * chars);
    return sp;
}

// The edit has no arrows, and its width is 16 pixels plus 8 per character. For example, 10
// characters give 96.
QDoubleSpinBox* makeCalc(QWidget* parent, const QString& name, double hi, int decimals, int chars) {
    auto* c = new QDoubleSpinBox(parent);
    c->setObjectName(name);
    c->setRange(0, hi);
    c->setDecimals(decimals);
    c->setButtonSymbols(QAbstractSpinBox::NoButtons);
    c->setFixedWidth(16 + 8 * chars);
    return c;
}

// A rate edit, held to the hundredth the register keeps.
QDoubleSpinBox* makeRate(QWidget* parent, const QString& name, int chars) {
    auto* c = new RateEdit(parent, chars);
    c->setObjectName(name);
    c->setRange(0, range::RateMax);
    c->setDecimals(2);
    c->setButtonSymbols(QAbstractSpinBox::NoButtons);
    c->fitText();
    return c;
}

// Plain text, so a label's text is never read as rich text.
QLabel* makeLabel(QWidget* parent, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Column 0 holds the check mark and column 1 the text. The text is taken as the model stores it,
// with any control bytes.
TCheckLine lineOf(const QStandardItemModel* table, int row) {
    TCheckLine line;
    line.Attr = table->item(row, 0)->checkState() == Qt::Checked;
    line.Text = table->item(row, 1)->text();
    return line;
}

// The text is cut to a line's 18 characters before it reaches the model.
void setLine(QStandardItemModel* table, int row, const TCheckLine& line) {
    table->item(row, 0)->setCheckState(line.Attr ? Qt::Checked : Qt::Unchecked);
    table->item(row, 1)->setText(lineText(line.Text));
}

} // namespace

// Lines are joined with CRLF; the last line names the service program of this build's profile.
QString swapWarningText(const PresetProfile& profile) {
    return QStringList{
        QStringLiteral("Внимание!"),
        QString(),
        QStringLiteral("Перед чтением и записью установок в ККМ программа загружает"),
        QStringLiteral("в ЦП ККМ сервисное ПО. После чтения и записи программа"),
        QStringLiteral("автоматически восстанавливает в ЦП кассовое ПО. Если процесс"),
        QStringLiteral("чтения или записи установок по каким либо причинам будет прерван,"),
        QStringLiteral("то кассовое ПО необходимо восстановить при помощи программы"),
        softwareServiceOf(profile) + QStringLiteral(", входящей в комплект КИА."),
    }
        .join(QStringLiteral("\r\n"));
}

// The INI file lies in the program folder under the profile's name. link_ is built before
// exchange_ because exchange_ is given *link_, ini_ and the window itself.
TMainForm::TMainForm(const PresetProfile& profile, const Platform& platform, QWidget* parent)
    : QMainWindow(parent), profile_(profile), platform_(platform),
      ini_(QDir(platform.programFolder).filePath(profile.iniFile)) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(profile.caption);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);

    // The designed window is laid out for a small dialog font.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    // The menu actions must exist before wireCommands below collects them.
    buildMenus();
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildToolbar(central);
    layout->addWidget(Dock);

    PageControl = new QTabWidget(central);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 92px; }"));
    PageControl->addTab(buildCommonTab(), QStringLiteral("Общие"));
    PageControl->addTab(buildSectTab(), QStringLiteral("Кассиры/Отделы"));
    PageControl->addTab(buildPassTab(), QStringLiteral("Пароли"));
    PageControl->addTab(buildCheckTab(), QStringLiteral("Чек"));
    PageControl->setCurrentIndex(0);
    layout->addWidget(PageControl, 1);

    StatusBar = new TzsbStatusBar(central);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->SetSizeGrip(false);
    TzsbStatusPanel* panel = StatusBar->Panels().Add();
    panel->SetAlignment(taLeftJustify);
    panel->SetBevel(pbsSunkenBorder);
    panel->SetWidth(50);
    layout->addWidget(StatusBar);
    setCentralWidget(central);

    // The link is closed only in closeEvent, after any running command has ended.
    link_ = std::make_unique<TMicroController>(platform_, profile_.program);
    exchange_ = std::make_unique<SettingsExchange>(profile_, platform_, *link_, ini_, *this);
    // Close stays usable: the close waits for the command's end.
    wireCommands(guard_, this)
        .itemsOf(FileMM)
        .itemsOf(ActionMM)
        .itemsOf(HelpMM)
        .buttonsOf(Toolbar)
        .control(PageControl)
        .except(CloseMM);
    // The note is kept apart from status_. When the callback later passes an empty note,
    // setStatus(status_) puts the last step's text back.
    showGuardOn(guard_, this, [this](const QString& note) {
        closeNote_ = note;
        setStatus(status_);
    });

    // The window has a fixed size: 409 × 338 for the client plus whatever height the menu bar
    // needs.
    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    // Applies the enabling rules to the start values, because the toggled signals have not fired
    // for them.
    enablingRules();
}

// Commits any open line editor while the window still exists.
TMainForm::~TMainForm() {
    // An editor left open would be checked once more as it loses its focus while the window goes,
    // and name a refused character to a window no longer there.
    PostLineEdits();
}

// Either dialog may be null; its menu command then does nothing.
void TMainForm::setDialogs(TSetupForm* setup, TAboutBox* about) {
    setupForm_ = setup;
    aboutBox_ = about;
}

void TMainForm::buildMenus() {
    QMenuBar* menu = menuBar();
    menu->setObjectName(QStringLiteral("MainMenu"));
    FileMM = addNamedMenu(menu, "FileMM", QStringLiteral("Файл"));
    OpenMM = addNamedItem(FileMM, "OpenMM", QStringLiteral("Открыть"));
    SaveMM = addNamedItem(FileMM, "SaveMM", QStringLiteral("Сохранить"));
    FileMM->addSeparator();
    CloseMM = addNamedItem(FileMM, "CloseMM", QStringLiteral("Закрыть"));
    ActionMM = addNamedMenu(menu, "ActionMM", QStringLiteral("Действия"));
    ReadMM = addNamedItem(ActionMM, "ReadMM", QStringLiteral("Прочитать"));
    WriteMM = addNamedItem(ActionMM, "WriteMM", QStringLiteral("Записать"));
    ActionMM->addSeparator();
    SetupMM = addNamedItem(ActionMM, "SetupMM", QStringLiteral("Настройка"));
    HelpMM = addNamedMenu(menu, "HelpMM", QStringLiteral("Справка"));
    AboutMM = addNamedItem(HelpMM, "AboutMM", QStringLiteral("О программе"));

    // The toolbar buttons connect to the same slots, so each command behaves the same from either
    // place.
    connect(OpenMM, &QAction::triggered, this, &TMainForm::OpenMMClick);
    connect(SaveMM, &QAction::triggered, this, &TMainForm::SaveMMClick);
    connect(CloseMM, &QAction::triggered, this, &TMainForm::CloseMMClick);
    connect(ReadMM, &QAction::triggered, this, &TMainForm::ReadMMClick);
    connect(WriteMM, &QAction::triggered, this, &TMainForm::WriteMMClick);
    connect(SetupMM, &QAction::triggered, this, &TMainForm::SetupMMClick);
    connect(AboutMM, &QAction::triggered, this, &TMainForm::AboutMMClick);
}

void TMainForm::buildToolbar(QWidget* central) {
    Dock = new QWidget(central);
    Dock->setObjectName(QStringLiteral("Dock"));
    Toolbar = addDockToolbar(Dock, QSize(20, 20), true);

    OpenButton = addToolButton(Toolbar, "OpenButton", QStyle::SP_DialogOpenButton,
                               QStringLiteral("Открыть"));
    SaveButton = addToolButton(Toolbar, "SaveButton", QStyle::SP_DialogSaveButton,
                               QStringLiteral("Сохранить"));
    Toolbar->addSeparator();
    ReadButton =
        addToolButton(Toolbar, "ReadButton", QStyle::SP_ArrowUp, QStringLiteral("Прочитать"));
    WriteButton =
        addToolButton(Toolbar, "WriteButton", QStyle::SP_ArrowDown, QStringLiteral("Записать"));
    connect(OpenButton, &QToolButton::clicked, this, &TMainForm::OpenMMClick);
    connect(SaveButton, &QToolButton::clicked, this, &TMainForm::SaveMMClick);
    connect(ReadButton, &QToolButton::clicked, this, &TMainForm::ReadMMClick);
    connect(WriteButton, &QToolButton::clicked, this, &TMainForm::WriteMMClick);
}

QWidget* TMainForm::buildCommonTab() {
    TabSheetCommon = new QWidget;
    TabSheetCommon->setObjectName(QStringLiteral("TabSheetCommon"));
    auto* form = new QFormLayout(TabSheetCommon);
    form->setLabelAlignment(Qt::AlignLeft);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    QWidget* t = TabSheetCommon;
    NetModeCB = makeNoYes(t, "NetModeCB");
    DiscEnabledCB = makeNoYes(t, "DiscEnabledCB");
    LockFreeSumCB = makeNoYes(t, "LockFreeSumCB");
    SaleModeCB = makeList(t, "SaleModeCB", {QStringLiteral("Товары"), QStringLiteral("Услуги")});
    LimitSumCalc = makeCalc(t, QStringLiteral("LimitSumCalc"), range::LimitSumMax, 2, 10);
    // Matches the LimitSum default in TKkmSettings.
    LimitSumCalc->setValue(1000000);
    // The station number allows 0, below its start value of 1, which matches the 0 lower bound in
    // clampToControls.
    StationNoSpin = makeSpin(t, QStringLiteral("StationNoSpin"), 0, range::StationNoMax, 1, 2);
    LocPrefSpin =
        makeSpin(t, QStringLiteral("LocPrefSpin"), range::LocPrefMin, range::LocPrefMax, 20, 2);
    FindOnlyBCCB = makeNoYes(t, "FindOnlyBCCB");
    for (QComboBox* cb : {NetModeCB, DiscEnabledCB, LockFreeSumCB, SaleModeCB, FindOnlyBCCB})
        cb->setFixedWidth(100);
    form->addRow(makeLabel(t, QStringLiteral("Режим \"Есть сеть\"")), NetModeCB);
    form->addRow(makeLabel(t, QStringLiteral("Разрешение скидок")), DiscEnabledCB);
    form->addRow(makeLabel(t, QStringLiteral("Запрет свободных продаж")), LockFreeSumCB);
    form->addRow(makeLabel(t, QStringLiteral("Режим продаж")), SaleModeCB);
    form->addRow(makeLabel(t, QStringLiteral("Ограничение сумм")), LimitSumCalc);
    form->addRow(makeLabel(t, QStringLiteral("Сетевой номер")), StationNoSpin);
    form->addRow(makeLabel(t, QStringLiteral("Префикс весового ШК")), LocPrefSpin);
    form->addRow(makeLabel(t, QStringLiteral("Поиск только по ШК")), FindOnlyBCCB);
    // The discount list decides whether the VAT edits or Label26 show.
    connect(DiscEnabledCB, &QComboBox::currentIndexChanged, this, &TMainForm::DiscEnabledCBChange);
    return TabSheetCommon;
}

QWidget* TMainForm::buildSectTab() {
    TabSheetSect = new QWidget;
    TabSheetSect->setObjectName(QStringLiteral("TabSheetSect"));
    QWidget* t = TabSheetSect;
    auto* grid = new QGridLayout(t);
    grid->setVerticalSpacing(2);
    CashEnabledCB = new QCheckBox(QStringLiteral("Есть кассиры"), t);
    CashEnabledCB->setObjectName(QStringLiteral("CashEnabledCB"));
    SectEnabledCB = new QCheckBox(QStringLiteral("Есть отделы"), t);
    SectEnabledCB->setObjectName(QStringLiteral("SectEnabledCB"));
    NspCalc = makeRate(t, QStringLiteral("NspCalc"), 2);
    auto* nspRow = new QHBoxLayout;
    nspRow->addStretch();
    nspRow->addWidget(makeLabel(t, QStringLiteral("Налог с продаж:")));
    nspRow->addWidget(NspCalc);
    grid->addWidget(CashEnabledCB, 0, 0);
    grid->addWidget(SectEnabledCB, 0, 1);
    grid->addLayout(nspRow, 0, 2, 1, 2);
    grid->addWidget(makeLabel(t, QStringLiteral("Статус кассиров:")), 1, 0);
    grid->addWidget(makeLabel(t, QStringLiteral("НСП:")), 1, 1);
    grid->addWidget(makeLabel(t, QStringLiteral("НДС:")), 1, 2);
    Label26 = makeLabel(t, QStringLiteral("Включен режим скидок"));
    Label26->setObjectName(QStringLiteral("Label26"));
    // Row 0 holds the enable boxes and row 1 the column labels, so cashier and section k sit on
    // row 2 + k: rows 2 to 9.
    for (int k = 0; k < kCashiers; ++k) {
        CashStatCB[k] = new QCheckBox(QStringLiteral("Кассир %1").arg(k + 1), t);
        CashStatCB[k]->setObjectName(QStringLiteral("Cash%1StatCB").arg(k + 1));
        grid->addWidget(CashStatCB[k], 2 + k, 0);
        SectNspCB[k] = new QCheckBox(QStringLiteral("Отдел %1").arg(k + 1), t);
        SectNspCB[k]->setObjectName(QStringLiteral("Sect%1NspCB").arg(k + 1));
        grid->addWidget(SectNspCB[k], 2 + k, 1);
        SectNdsCalc[k] = makeRate(t, QStringLiteral("Sect%1NdsCalc").arg(k + 1), 2);
        grid->addWidget(SectNdsCalc[k], 2 + k, 2, Qt::AlignLeft);
    }
    // Where the first VAT edit is.
    grid->addWidget(Label26, 2, 2, 1, 2, Qt::AlignLeft);
    Label26->hide();
    grid->setColumnStretch(3, 1);
    // The stretch row below the last line keeps the rows at the top.
    grid->setRowStretch(2 + kCashiers, 1);
    connect(CashEnabledCB, &QCheckBox::toggled, this, &TMainForm::CashEnabledCBClick);
    connect(SectEnabledCB, &QCheckBox::toggled, this, &TMainForm::SectEnabledCBClick);
    return TabSheetSect;
}

QWidget* TMainForm::buildPassTab() {
    TabSheetPass = new QWidget;
    TabSheetPass->setObjectName(QStringLiteral("TabSheetPass"));
    QWidget* t = TabSheetPass;
    auto* grid = new QGridLayout(t);
    grid->setVerticalSpacing(2);
    // Every password spin box shares the range 0 to PasswordMax, starts at 0 and is sized for 8
    // digits.
    auto pass = [t](const QString& name) { return makeSpin(t, name, 0, range::PasswordMax, 0, 8); };
    for (int k = 0; k < kCashiers; ++k) {
        CashPassSpin[k] = pass(QStringLiteral("Cash%1PassSpin").arg(k + 1));
        grid->addWidget(makeLabel(t, QStringLiteral("Кассир %1").arg(k + 1)), k, 0);
        grid->addWidget(CashPassSpin[k], k, 1);
    }
    Adm1PassSpin = pass(QStringLiteral("Adm1PassSpin"));
    Adm2PassSpin = pass(QStringLiteral("Adm2PassSpin"));
    TehnPassSpin = pass(QStringLiteral("TehnPassSpin"));
    grid->addWidget(makeLabel(t, QStringLiteral("Администратор 1")), 0, 3);
    grid->addWidget(Adm1PassSpin, 0, 4);
    grid->addWidget(makeLabel(t, QStringLiteral("Администратор 2")), 1, 3);
    grid->addWidget(Adm2PassSpin, 1, 4);
    grid->addWidget(makeLabel(t, QStringLiteral("Техник")), 2, 3);
    grid->addWidget(TehnPassSpin, 2, 4);
    // Column 2 is an empty 16-pixel gap between the cashier passwords and the others.
    grid->setColumnMinimumWidth(2, 16);
    grid->setColumnStretch(5, 1);
    grid->setRowStretch(kCashiers, 1);
    return TabSheetPass;
}

QTableView* TMainForm::buildLineGrid(QWidget* parent, const char* gridName, const char* tableName,
                                     int rows, QStandardItemModel*& table) {
    // Each row has a checkable, non-editable mark in column 0 and an empty text item in column 1.
    table = new QStandardItemModel(0, 2, this);
    table->setObjectName(QString::fromLatin1(tableName));
    table->setHorizontalHeaderLabels({QString(), QStringLiteral("Строка")});
    for (int r = 0; r < rows; ++r) {
        auto* attr = new QStandardItem;
        attr->setCheckable(true);
        attr->setEditable(false);
        attr->setCheckState(Qt::Unchecked);
        table->appendRow({attr, new QStandardItem(QString())});
    }
    auto* grid = new QTableView(parent);
    grid->setObjectName(QString::fromLatin1(gridName));
    grid->setModel(table);
    grid->verticalHeader()->hide();
    // The rows have a fixed height and no scroll bars, so all rows must fit in the fixed height
    // set at the end.
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setMinimumSectionSize(kLineRowHeight);
    grid->verticalHeader()->setDefaultSectionSize(kLineRowHeight);
    for (int r = 0; r < rows; ++r)
        grid->verticalHeader()->resizeSection(r, kLineRowHeight);
    grid->horizontalHeader()->setFixedHeight(kLineRowHeight + 2);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont bold = grid->horizontalHeader()->font();
    bold.setBold(true);
    grid->horizontalHeader()->setFont(bold);
    grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    grid->horizontalHeader()->resizeSection(0, 20);
    grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grid->setFrameShape(QFrame::Box);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Any key pressed on a cell starts the editor, so typing goes straight into the line.
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                          QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    grid->setCurrentIndex(table->index(0, 1));
    // The delegate is parented to the grid. A refused character is shown on the status line rather
    // than in a message box.
    auto* delegate = new LineDelegate(
        [this](const QString& character) {
            setStatus(QStringLiteral("Знак не введён: ") + notInChipCodePage(character));
        },
        grid);
    grid->setItemDelegateForColumn(1, delegate);
    (rows == kHeaderLines ? tittleDelegate_ : bottomDelegate_) = delegate;
    // Header plus rows plus frame. For example, 6 rows give 15 + 2 + 90 = 107 pixels plus twice
    // the frame width, and 3 rows give 62 plus the frame.
    grid->setFixedHeight(kLineRowHeight + 2 + kLineRowHeight * rows + 2 * grid->frameWidth());
    return grid;
}

QWidget* TMainForm::buildCheckTab() {
    CheckTabSheet = new QWidget;
    CheckTabSheet->setObjectName(QStringLiteral("CheckTabSheet"));
    QWidget* t = CheckTabSheet;
    auto* grid = new QGridLayout(t);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(2);
    CheckDuplicateCB = makeNoYes(t, "CheckDuplicateCB");
    CheckPrintCodeCB = makeNoYes(t, "CheckPrintCodeCB");
    // The brightness starts at the build's value, the same one startSettings uses.
    CheckBrightSpin = makeSpin(t, QStringLiteral("CheckBrightSpin"), range::BrightMin,
                               range::BrightMax, profile_.brightAtStart, 2);
    PrintCountMKSpin = makeSpin(t, QStringLiteral("PrintCountMKSpin"), range::PrintCountMin,
                                range::PrintCountMax, 10, 2);
    grid->addWidget(makeLabel(t, QStringLiteral("Дубликат чека")), 0, 0);
    grid->addWidget(CheckDuplicateCB, 0, 1);
    grid->addWidget(makeLabel(t, QStringLiteral("Печать кода товара")), 1, 0);
    grid->addWidget(CheckPrintCodeCB, 1, 1);
    grid->addWidget(makeLabel(t, QStringLiteral("Яркость печати")), 0, 2);
    grid->addWidget(CheckBrightSpin, 0, 3);
    // Only one of the two controls is built, depending on the profile; settings() and
    // setSettings() test which one exists.
    if (profile_.printType) {
        PrintTypeSpin = makeSpin(t, QStringLiteral("PrintTypeSpin"), range::PrintTypeMin,
                                 range::PrintTypeMax, 1, 2);
        grid->addWidget(makeLabel(t, QStringLiteral("Тип печати")), 1, 2);
        grid->addWidget(PrintTypeSpin, 1, 3);
    } else {
        CheckHeightCB =
            makeList(t, "CheckHeightCB", {QStringLiteral("Низкая"), QStringLiteral("Высокая")});
        grid->addWidget(makeLabel(t, QStringLiteral("Высота печати")), 1, 2);
        grid->addWidget(CheckHeightCB, 1, 3);
    }
    CheckDuplicateCB->setFixedWidth(56);
    CheckPrintCodeCB->setFixedWidth(56);
    if (CheckHeightCB)
        CheckHeightCB->setFixedWidth(80);
    grid->addWidget(makeLabel(t, QStringLiteral("Число точек печати")), 2, 0);
    grid->addWidget(PrintCountMKSpin, 2, 1);
    // This runs before the line grids are built, so only the controls and labels made so far get
    // the 20-pixel height and the grids keep their computed heights.
    for (QWidget* c : t->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        c->setFixedHeight(20);
    TittleDBGrid = buildLineGrid(t, "TittleDBGrid", "TittleMT", kHeaderLines, TittleMT);
    BottomDBGrid = buildLineGrid(t, "BottomDBGrid", "BottomMT", kFooterLines, BottomMT);
    grid->addWidget(makeLabel(t, QStringLiteral("Заголовок:")), 3, 0, Qt::AlignTop);
    grid->addWidget(TittleDBGrid, 3, 1, 1, 3);
    grid->addWidget(makeLabel(t, QStringLiteral("Подвал:")), 4, 0, Qt::AlignTop);
    grid->addWidget(BottomDBGrid, 4, 1, 1, 3);
    grid->setRowStretch(5, 1);
    grid->setHorizontalSpacing(4);
    return CheckTabSheet;
}

// Starting from startSettings keeps the build's default in the one field, PrintType or Height,
// whose control this build lacks. The line texts are read from the models, so an editor still open
// is not included unless PostLineEdits ran first.
TKkmSettings TMainForm::settings() const {
    TKkmSettings s = startSettings(profile_);
    s.NetMode = NetModeCB->currentIndex();
    s.DiscEnabled = DiscEnabledCB->currentIndex();
    s.LockFreeSum = LockFreeSumCB->currentIndex();
    s.SaleMode = SaleModeCB->currentIndex();
    s.LimitSum = LimitSumCalc->value();
    s.StationNo = StationNoSpin->value();
    s.LocPref = LocPrefSpin->value();
    s.FindOnlyBC = FindOnlyBCCB->currentIndex();
    s.CashEnabled = CashEnabledCB->isChecked();
    s.SectEnabled = SectEnabledCB->isChecked();
    s.NspValue = NspCalc->value();
    for (int k = 0; k < kCashiers; ++k) {
        s.CashStat[k] = CashStatCB[k]->isChecked();
        s.CashPass[k] = CashPassSpin[k]->value();
    }
    for (int k = 0; k < kSections; ++k) {
        s.SectNsp[k] = SectNspCB[k]->isChecked();
        s.SectNdsValue[k] = SectNdsCalc[k]->value();
    }
    s.Adm1Pass = Adm1PassSpin->value();
    s.Adm2Pass = Adm2PassSpin->value();
    s.TehnPass = TehnPassSpin->value();
    s.Duplicate = CheckDuplicateCB->currentIndex();
    s.PrintCode = CheckPrintCodeCB->currentIndex();
    s.Bright = CheckBrightSpin->value();
    if (PrintTypeSpin)
        s.PrintType = PrintTypeSpin->value();
    if (CheckHeightCB)
        s.Height = CheckHeightCB->currentIndex();
    s.PrintCountMK = PrintCountMKSpin->value();
    for (int i = 0; i < kHeaderLines; ++i)
        s.Tittle[i] = lineOf(TittleMT, i);
    for (int j = 0; j < kFooterLines; ++j)
        s.Bottom[j] = lineOf(BottomMT, j);
    return s;
}

// Clamping first keeps every setter within its control's range. A list index of -1 clears that
// list's selection.
void TMainForm::setSettings(const TKkmSettings& in) {
    TKkmSettings s = in;
    clampToControls(s);
    NetModeCB->setCurrentIndex(s.NetMode);
    DiscEnabledCB->setCurrentIndex(s.DiscEnabled);
    LockFreeSumCB->setCurrentIndex(s.LockFreeSum);
    SaleModeCB->setCurrentIndex(s.SaleMode);
    LimitSumCalc->setValue(s.LimitSum);
    StationNoSpin->setValue(s.StationNo);
    LocPrefSpin->setValue(s.LocPref);
    FindOnlyBCCB->setCurrentIndex(s.FindOnlyBC);
    CashEnabledCB->setChecked(s.CashEnabled);
    SectEnabledCB->setChecked(s.SectEnabled);
    NspCalc->setValue(s.NspValue);
    for (int k = 0; k < kCashiers; ++k) {
        CashStatCB[k]->setChecked(s.CashStat[k]);
        CashPassSpin[k]->setValue(s.CashPass[k]);
    }
    for (int k = 0; k < kSections; ++k) {
        SectNspCB[k]->setChecked(s.SectNsp[k]);
        SectNdsCalc[k]->setValue(s.SectNdsValue[k]);
    }
    Adm1PassSpin->setValue(s.Adm1Pass);
    Adm2PassSpin->setValue(s.Adm2Pass);
    TehnPassSpin->setValue(s.TehnPass);
    CheckDuplicateCB->setCurrentIndex(s.Duplicate);
    CheckPrintCodeCB->setCurrentIndex(s.PrintCode);
    CheckBrightSpin->setValue(s.Bright);
    if (PrintTypeSpin)
        PrintTypeSpin->setValue(s.PrintType);
    if (CheckHeightCB)
        CheckHeightCB->setCurrentIndex(s.Height);
    PrintCountMKSpin->setValue(s.PrintCountMK);
    // Updates are held off while the nine rows change, so the grids repaint once.
    TittleDBGrid->setUpdatesEnabled(false);
    BottomDBGrid->setUpdatesEnabled(false);
    for (int i = 0; i < kHeaderLines; ++i)
        setLine(TittleMT, i, s.Tittle[i]);
    for (int j = 0; j < kFooterLines; ++j)
        setLine(BottomMT, j, s.Bottom[j]);
    firstLinesCurrent();
    TittleDBGrid->setUpdatesEnabled(true);
    BottomDBGrid->setUpdatesEnabled(true);
}

// Puts both grids on the text cell of their first row.
void TMainForm::firstLinesCurrent() {
    TittleDBGrid->setCurrentIndex(TittleMT->index(0, 1));
    BottomDBGrid->setCurrentIndex(BottomMT->index(0, 1));
}

// Both delegates are set by buildLineGrid, so this call is valid from the end of the constructor
// on.
void TMainForm::PostLineEdits() {
    tittleDelegate_->post(TittleDBGrid);
    bottomDelegate_->post(BottomDBGrid);
}

// Used by the exchange to show values as it decodes them; the enabling rules follow the new check
// boxes.
void TMainForm::showSettings(const TKkmSettings& s) {
    setSettings(s);
    enablingRules();
}

// Either status_ or the close note is shown, never both.
void TMainForm::setStatus(const QString& text) {
    status_ = text;
    // While a close waits for the command, the status line says so in place of the step.
    StatusBar->Panels().GetItem(0)->SetText(closeNote_.isEmpty() ? status_ : closeNote_);
}

// Repeated after the setup and about dialogs, as well as on the first show.
void TMainForm::FormActivate() {
    platform_.tell(caption::Information, swapWarningText(profile_), MessageIcon::Information);
}

void TMainForm::CloseMMClick() {
    close();
}

// The port is read from the INI with 1 as its default, and written back only when the dialog is
// accepted. A failed write reports the file's native path and the INI error.
void TMainForm::SetupMMClick() {
    if (!setupForm_ || busy())
        return;
    guard_.run(
        [this] {
            setupForm_->ComSpin->setValue(ini_.ReadInteger(kIniSection, kIniPort, 1));
            if (setupForm_->exec() == QDialog::Accepted &&
                !ini_.WriteInteger(kIniSection, kIniPort, setupForm_->ComSpin->value()))
                platform_.tell(
                    caption::Error,
                    QStringLiteral("Не удалось записать файл %1: %2")
                        .arg(QDir::toNativeSeparators(ini_.FileName()), ini_.lastError()),
                    MessageIcon::Error);
        },
        CommandGuard::Controls::Kept);
    FormActivate();
}

void TMainForm::AboutMMClick() {
    if (!aboutBox_ || busy())
        return;
    guard_.run([this] { aboutBox_->exec(); }, CommandGuard::Controls::Kept);
    FormActivate();
}

// The window changes only when the file reads without error and holds settings. Keys listed in
// read.defaulted are reported afterwards, once the settings are shown.
void TMainForm::OpenMMClick() {
    guard_.run([this] {
        const QString path = platform_.prompter->openFileName(
            QStringLiteral("Открыть"), platform_.programFolder, kSettingsFilter);
        if (path.isEmpty())
            return;
        // The window's current settings are passed to the loader together with the path.
        const SettingsFileRead read = loadSettingsFile(path, profile_, settings());
        const QString name = QDir::toNativeSeparators(path);
        if (!read.error.isEmpty()) {
            platform_.tell(caption::Error,
                           QStringLiteral("Не удалось прочитать файл %1: %2").arg(name, read.error),
                           MessageIcon::Error);
            return;
        }
        if (!read.holdsSettings) {
            platform_.tell(caption::Error,
                           QStringLiteral("Файл %1 не содержит установок ККМ.\r\n"
                                          "Установки в окне не изменены.")
                               .arg(name),
                           MessageIcon::Error);
            return;
        }
        setSettings(read.settings);
        // The setters' signals fire only on a change, so the rules are applied explicitly after a
        // bulk load.
        enablingRules();
        if (!read.defaulted.isEmpty())
            platform_.tell(caption::Attention,
                           QStringLiteral("В файле %1 нет установок (или они не прочитаны): %2.\r\n"
                                          "Они взяли значения по умолчанию.")
                               .arg(name, read.defaulted.join(QStringLiteral(", "))),
                           MessageIcon::Warning);
    });
}

void TMainForm::SaveMMClick() {
    guard_.run([this] {
        // Commits an open line editor first, so settings() reads the text just typed.
        PostLineEdits();
        // The extension is added in the dialog, so that it asks before it replaces that file.
        const QString path = platform_.prompter->saveFileName(
            QStringLiteral("Сохранить"), platform_.programFolder, kSettingsFilter,
            [](const QString& chosen, int) { return withSettingsExtension(chosen); });
        if (path.isEmpty())
            return;
        QString error;
        const bool saved = saveSettingsFile(path, settings(), profile_, &error);
        // The rows have been visited: each grid is back on its first row.
        firstLinesCurrent();
        if (!saved) {
            platform_.tell(caption::Error,
                           QStringLiteral("Не удалось записать файл %1: %2")
                               .arg(QDir::toNativeSeparators(path), error),
                           MessageIcon::Error);
            return;
        }
        // The rules are applied again after a successful save.
        enablingRules();
    });
}

void TMainForm::ReadMMClick() {
    guard_.run([this] {
        // The read shows its values as it decodes them (showSettings).
        TKkmSettings s = settings();
        exchange_->ReadSettings(s);
    });
}

void TMainForm::WriteMMClick() {
    guard_.run([this] {
        // Commits an open line editor so that the written lines include it.
        PostLineEdits();
        exchange_->WriteSettings(settings());
    });
}

// Each cashier's status box is usable only while "Есть кассиры" is checked.
void TMainForm::CashEnabledCBClick() {
    const bool on = CashEnabledCB->isChecked();
    for (QCheckBox* cb : CashStatCB)
        cb->setEnabled(on);
}

// "Есть отделы" enables the section boxes and the VAT edits. The discount list picks what shows in
// the VAT column: index 0 shows the VAT edits, and index 1 hides them and shows Label26.
void TMainForm::SectEnabledCBClick() {
    const bool on = SectEnabledCB->isChecked();
    const bool discounts = DiscEnabledCB->currentIndex() == 1;
    for (QCheckBox* cb : SectNspCB)
        cb->setEnabled(on);
    for (QDoubleSpinBox* calc : SectNdsCalc) {
        calc->setEnabled(on);
        calc->setVisible(DiscEnabledCB->currentIndex() == 0);
    }
    Label26->setVisible(discounts);
}

// A change of the discount list re-runs the section rule so that the VAT column follows it.
void TMainForm::DiscEnabledCBChange() {
    SectEnabledCBClick();
}

// Re-derives enabling and visibility from the current controls; call it after any bulk change.
void TMainForm::enablingRules() {
    CashEnabledCBClick();
    SectEnabledCBClick();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // The running command still uses the link: the close follows when it has ended.
    if (closeKept(guard_, event))
        return;
    link_->Close();
    QMainWindow::closeEvent(event);
}

// Centring and the warning happen on the first show only. The zero-delay timer shows the warning
// after the window itself has appeared.
void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    centreOnScreen(*this);
    QTimer::singleShot(0, this, &TMainForm::FormActivate);
}

} // namespace kkm::preset
