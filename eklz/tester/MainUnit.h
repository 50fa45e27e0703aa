#pragma once

#include "EklzTester.h"
#include "TesterText.h"
#include "controls/common/GaugeBar.h"
#include "core/port/Platform.h"
#include "core/text/IniFile.h"
#include "core/ui/CommandGuard.h"
#include "eklz/link/EklzClassUnit.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QPagedPaintDevice;
class QPlainTextEdit;
class QToolBar;
class QToolButton;

namespace kkm {
class TzsbStatusBar;
}

namespace kkm::eklz {

class TAboutForm;
class TDateRangeForm;
class TNumForm;
class TSessionRangeForm;
class TSetupForm;

// The EKLZ tester's window. Every command runs on the window thread through EklzTester; while one
// runs the commands are disabled and the window shows that it works, and a close stops a running
// report, says in the status line that it waits, and closes the window when the command has ended.
class TMainForm : public QMainWindow, public TesterView {
    Q_OBJECT
public:
    // `splash`, when given, is closed and freed once the window is made.
    explicit TMainForm(const Platform& platform, QWidget* splash = nullptr,
                       QWidget* parent = nullptr);
    ~TMainForm() override;

    // Program-wide state.
    QString ExePath;
    IniFile& iniFile() { return *IniFile_; }
    TEklz& eklz() { return *Eklz_; }
    EklzTester& tester() { return *tester_; }
    const ResultText& resultText() const { return text_; }
    int ReportKind() const { return tester_->ReportKind; }
    QString EklzNumber() const { return tester_->EklzNumber; }
    bool busy() const { return guard_.busy(); }
    QString statusText() const;

    // Paints what the result text holds in its report layout; the number of pages.
    int printTo(QPagedPaintDevice& device) const;

    QToolBar* ToolBar;
    QToolButton* GetStatBtn;
    QToolButton* SaveBtn;
    QToolButton* PrintBtn;
    QToolButton* SetupBtn;
    QPlainTextEdit* Memo;
    TzsbStatusBar* StatusBar;
    GaugeBar* ProgressBar;
    QToolButton* StopButton;

    QMenu* ActionsMM;
    QAction* GetStatusMM;
    QAction* EKLZTestMM;
    QAction* CloseSessionMM;
    QAction* RemoveFlagCloseArcMM;
    QAction* SaveMM;
    QAction* PrintMM;
    QAction* SetupMM;
    QAction* ExitMM;
    QMenu* EklzReportsMM;
    QAction* FullOnDateRepMM;
    QAction* ShortOnDateRepMM;
    QAction* FullOnSessionRepMM;
    QAction* ShortOnSessionRepMM;
    QAction* SessionItogsMM;
    QAction* KLItogsMM;
    QAction* GetDocMM;
    QMenu* HelpMM;
    QAction* ContentsMM;
    QAction* AboutMM;

    TSetupForm* SetupForm;
    TAboutForm* AboutForm;
    TNumForm* NumForm;
    TDateRangeForm* DateRangeForm;
    TSessionRangeForm* SessionRangeForm;

public slots:
    void GetStatusMMClick();
    void EKLZTestMMClick();
    void CloseSessionMMClick();
    void RemoveFlagCloseArcMMClick();
    void SaveMMClick();
    void PrintMMClick();
    void SetupMMClick();
    void ExitMMClick();
    void DateRepMMClick(QObject* sender);
    void SessNumRepMMClick(QObject* sender);
    void SessionItogsMMClick();
    void KLItogsMMClick();
    void GetDocMMClick();
    void ContentsMMClick();
    void AboutMMClick();
    void StopButtonClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate(QWidget* splash);
    void buildWindow();
    void runCommand(const std::function<void()>& command);
    void placeStatusChildren();
    void showStatus();
    void setStatus(const QString& text) override;
    void showProgress(bool shown, int maximum) override;
    void setProgress(int position) override;
    void addResultLine(const QString& line) override;
    void showResultText(const ResultText& text) override;
    void report(const ReportRequest& request);

    const Platform& platform_;
    std::unique_ptr<IniFile> IniFile_;
    std::unique_ptr<TEklz> Eklz_;
    ResultText text_{*this};
    std::unique_ptr<EklzTester> tester_;
    CommandGuard guard_;
    QString status_;
    QString closeNote_;
    bool centred_ = false;
};

} // namespace kkm::eklz
