#pragma once

#include "core/ui/CommandGuard.h"
#include "station/common/ProgressRow.h"

#include <QMainWindow>
#include <QSize>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QCloseEvent;
class QDialog;
class QMenu;
class QResizeEvent;
class QScrollArea;
class QStatusBar;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace kkm {
struct Platform;
class WindowCommands;
} // namespace kkm

namespace kkm::stationcommon {

// What tells one station's main window from another's, as far as their common part goes.
struct StationLook {
    QString caption;
    int dockHeight;   // the toolbar's dock at this fixed height; 0: at the toolbar's own
    bool toolbarLeft; // the toolbar keeps to the left of its dock rather than taking its width
    // The scroll box at this size (at the window's own size): its content keeps the box's inner
    // size beside the scroll bar, which always shows, and grows with the rows. None: the content
    // follows the box, the scroll bar shows when the rows need it.
    QSize fixedRowArea;
    RowLook rows;
};

// The main window of a control-board test station: the menus "Файл", "Инструменты", "Сервис" and
// "Справка" with the items every station has, the toolbar with the full run, the test buttons
// and the clearing of the rows, the scroll box in which every test adds its progress row, and the
// status bar. The station's commands run through the runner it is given; while one runs its
// controls are disabled, and it closes only once the command has ended and the operator has
// confirmed the close. A station's own window adds its items, buttons and panes.
class StationWindow : public QMainWindow {
    Q_OBJECT
public:
    ~StationWindow() override;

    // The dialogs made after this window (program start-up).
    void setSetupForm(QDialog* dialog) { setupForm_ = dialog; }
    void setAboutBox(QDialog* dialog) { aboutBox_ = dialog; }
    // An instrument window for the item `item` of the "Инструменты" menu ("KeybInstrMM",
    // "IndInstrMM", ...): the item is enabled and shows the window modally, as a command of its
    // own; none disables the item again.
    void setInstrumentWindow(const QString& item, QDialog* window);
    // Every toolbar button and every menu on or off, as the busy guard switches them around every
    // command.
    void AllControlsEnabled(bool enabled);

    // The rows in the scroll box, oldest first.
    const std::vector<std::unique_ptr<ProgressRow>>& rows() const { return rows_; }
    // Where the next row goes: below the last one, or at the top of an empty box.
    int nextRowTop() const;

    QWidget* Dock;
    QToolBar* Toolbar;
    QScrollArea* ScrollBox = nullptr;
    QStatusBar* StatusBar;
    QToolButton* GoAllButton;
    QToolButton* ClearScrollBoxButton = nullptr;
    QMenu* FileMM;
    QMenu* InstrumentsMM;
    QMenu* ServiceMM;
    QMenu* HelpMM;
    QAction* GoAllMM;
    QAction* SetupMM;
    QAction* ExitMM;
    QAction* KeybInstrMM;
    QAction* IndInstrMM;
    QAction* TimerInstrMM;
    QAction* WriteKiaToCPUMM;
    QAction* AboutMM;

public slots:
    virtual void GoAllButtonClick() = 0;
    virtual void WriteKiaToCPUMMClick() = 0;
    void ClearScrollBoxButtonClick();
    void SetupMMClick();
    void AboutMMClick();
    void ExitMMClick();

protected:
    // How a command of the window runs: through the station's guard, on its link.
    using CommandRunner =
        std::function<bool(const std::function<void()>& command, CommandGuard::Controls)>;

    StationWindow(const Platform& platform, const StationLook& look, QWidget* parent);

    // The station's commands: `guard` shows on the window and switches its controls, `run` runs
    // the window's own commands (a modal dialog, the clearing of the rows).
    void attachCommands(CommandGuard& guard, CommandRunner run);

    // An item of the "Инструменты" menu, disabled until its window is set.
    QAction* addInstrument(const QString& name, const QString& title);
    // A toolbar button with the standard picture `picture`; the busy guard switches it off and on
    // with the others.
    QToolButton* addButton(const char* name, int picture, const QString& hint);
    // The button of the single test `test` (a value of the station's enumeration of its tests).
    template <class Test>
    QToolButton* addTestButton(Test test, const char* name, int picture, const QString& hint) {
        return addTestButtonOf(static_cast<int>(test), name, picture, hint);
    }
    template <class Test> QToolButton* testButton(Test test) const {
        return testButtonOf(static_cast<int>(test));
    }
    // The toolbar's last group: a separator, then the button that clears the rows.
    void addClearButton();
    // The scroll box of the rows, in `parent`.
    QScrollArea* addRowArea(QWidget* parent);
    // The central widget's column: the toolbar's dock, then what the station puts below it.
    QVBoxLayout* column() const { return column_; }

    // The running command's button stands out (property "marked") or no longer; either way it
    // stays disabled like the others, so that a click cannot start a second command on the link.
    static void markButton(QToolButton* button, bool on);

    // Adds a row with `caption` below the earlier ones and makes it the current row.
    TestRow* addRow(const QString& caption);
    void clearRows();
    // A row's gauge width now; every gauge takes it as the window's size changes.
    virtual int rowGaugeWidth() const { return look_.rows.gaugeWidth; }

    void showModal(QDialog* dialog);
    // Once the close is confirmed, just before the window closes.
    virtual void closing() {}

    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    const Platform& platform() const { return platform_; }

private:
    QToolButton* addTestButtonOf(int test, const char* name, int picture, const QString& hint);
    QToolButton* testButtonOf(int test) const;

    const Platform& platform_;
    const StationLook look_;
    CommandGuard* guard_ = nullptr;
    WindowCommands* commands_ = nullptr;
    CommandRunner run_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    std::vector<std::unique_ptr<ProgressRow>> rows_;
    QDialog* setupForm_ = nullptr;
    QDialog* aboutBox_ = nullptr;
    std::map<int, QToolButton*> testButtons_;
    std::vector<QAction*> instruments_;
    std::map<QAction*, QDialog*> instrumentWindows_;
};

} // namespace kkm::stationcommon
