#pragma once

#include "KkmSettings.h"
#include "PresetProfile.h"
#include "SettingsExchange.h"
#include "core/mk/MKClassUnit.h"
#include "core/port/Platform.h"
#include "core/text/IniFile.h"
#include "core/ui/CommandGuard.h"

#include <QMainWindow>

#include <array>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QMenu;
class QSpinBox;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;

namespace kkm {
class TAboutBox;
class TzsbStatusBar;
} // namespace kkm

namespace kkm::preset {

class TSetupForm;
class LineDelegate;

// The main window of the settings utility: every setting on four tabs, the commands to open and
// save a settings file, to read the settings from the register and write them into it, the port
// dialog and the About box. The controls are the only store of the settings; settings() and
// setSettings() carry them to and from the routines that do the work.
class TMainForm : public QMainWindow, public PresetView {
    Q_OBJECT
public:
    TMainForm(const PresetProfile& profile, const Platform& platform, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The dialogs, made by the program after the main window.
    void setDialogs(TSetupForm* setup, TAboutBox* about);

    const PresetProfile& profile() const { return profile_; }
    IniFile& ini() { return ini_; }
    TMicroController& link() { return *link_; }
    bool busy() const { return guard_.busy(); }

    TKkmSettings settings() const;
    void setSettings(const TKkmSettings& s);
    // A header or footer row still being edited is posted into its table.
    void PostLineEdits();

    QMenu* FileMM;
    QAction* OpenMM;
    QAction* SaveMM;
    QAction* CloseMM;
    QMenu* ActionMM;
    QAction* ReadMM;
    QAction* WriteMM;
    QAction* SetupMM;
    QMenu* HelpMM;
    QAction* AboutMM;

    QWidget* Dock;
    QToolBar* Toolbar;
    QToolButton* OpenButton;
    QToolButton* SaveButton;
    QToolButton* ReadButton;
    QToolButton* WriteButton;

    QTabWidget* PageControl;
    QWidget* TabSheetCommon;
    QWidget* TabSheetSect;
    QWidget* TabSheetPass;
    QWidget* CheckTabSheet;

    QComboBox* NetModeCB;
    QComboBox* DiscEnabledCB;
    QComboBox* LockFreeSumCB;
    QComboBox* SaleModeCB;
    QDoubleSpinBox* LimitSumCalc;
    QSpinBox* StationNoSpin;
    QSpinBox* LocPrefSpin;
    QComboBox* FindOnlyBCCB;

    QCheckBox* CashEnabledCB;
    QCheckBox* SectEnabledCB;
    QDoubleSpinBox* NspCalc;
    std::array<QCheckBox*, kCashiers> CashStatCB{};
    std::array<QCheckBox*, kSections> SectNspCB{};
    std::array<QDoubleSpinBox*, kSections> SectNdsCalc{};
    QLabel* Label26; // "Включен режим скидок"

    std::array<QSpinBox*, kCashiers> CashPassSpin{};
    QSpinBox* Adm1PassSpin;
    QSpinBox* Adm2PassSpin;
    QSpinBox* TehnPassSpin;

    QComboBox* CheckDuplicateCB;
    QComboBox* CheckPrintCodeCB;
    QSpinBox* CheckBrightSpin;
    QSpinBox* PrintTypeSpin = nullptr;  // 52TR-01
    QComboBox* CheckHeightCB = nullptr; // 52TR
    QStandardItemModel* TittleMT;
    QTableView* TittleDBGrid;
    QStandardItemModel* BottomMT;
    QTableView* BottomDBGrid;
    QSpinBox* PrintCountMKSpin;

    TzsbStatusBar* StatusBar;

public slots:
    // The warning about the swap of the register's program, on every activation of the window
    // (at start and after each of the program's dialogs).
    void FormActivate();
    void CloseMMClick();
    void SetupMMClick();
    void AboutMMClick();
    void OpenMMClick();
    void SaveMMClick();
    void ReadMMClick();
    void WriteMMClick();
    void CashEnabledCBClick();
    void SectEnabledCBClick();
    void DiscEnabledCBChange();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMenus();
    void buildToolbar(QWidget* central);
    QWidget* buildCommonTab();
    QWidget* buildSectTab();
    QWidget* buildPassTab();
    QWidget* buildCheckTab();
    QTableView* buildLineGrid(QWidget* parent, const char* gridName, const char* tableName,
                              int rows, QStandardItemModel*& table);
    void setStatus(const QString& text) override;
    void showSettings(const TKkmSettings& s) override;
    // The first header and footer rows become the grids' current rows.
    void firstLinesCurrent();
    void enablingRules();

    const PresetProfile& profile_;
    const Platform& platform_;
    IniFile ini_;
    std::unique_ptr<TMicroController> link_;
    std::unique_ptr<SettingsExchange> exchange_;
    TSetupForm* setupForm_ = nullptr;
    TAboutBox* aboutBox_ = nullptr;
    LineDelegate* tittleDelegate_ = nullptr;
    LineDelegate* bottomDelegate_ = nullptr;
    CommandGuard guard_;
    QString status_;
    QString closeNote_;
    bool shownOnce_ = false;
};

// The warning shown on activation, lines joined with CR LF.
QString swapWarningText(const PresetProfile& profile);

} // namespace kkm::preset
