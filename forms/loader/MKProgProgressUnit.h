#pragma once

#include "controls/common/GaugeBar.h"
#include "core/loader/LoaderWindows.h"

#include <QDialog>

#include <functional>

class QFrame;

namespace kkm {

// The loaders' progress window: a small tool window that stays on top of its owner without
// blocking it while the programmer adapter works. While CloseAllowed is False neither the user
// (close box, Escape) nor the system can close it.
class TMKProgProgressForm : public QDialog, public ProgressWindow {
    Q_OBJECT
public:
    explicit TMKProgProgressForm(QWidget* owner = nullptr);

    bool CloseAllowed = true;
    QFrame* Panel1;
    GaugeBar* Gauge;

    // What OnProgress runs after moving the gauge (the programs: QCoreApplication::processEvents).
    std::function<void()> processEvents;

    void setCloseAllowed(bool allowed) override { CloseAllowed = allowed; }
    void setCaption(const QString& caption) override { setWindowTitle(caption); }
    void setGaugeVisible(bool visible) override;
    void setRange(int min, int max) override;
    void setPosition(int position) override;
    void OnProgress(int Min, int Max, int Position) override;
    void showWindow() override;
    void closeWindow() override { close(); }

    // The answer to a close request.
    bool FormCloseQuery() const { return CloseAllowed; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
};

} // namespace kkm
