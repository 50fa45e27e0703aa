#pragma once

#include "core/kkmlink/KkmLink.h"
#include "core/port/Platform.h"
#include "core/ui/CommandGuard.h"

#include <QWidget>

#include <functional>

class QLabel;
class QSpinBox;
class QToolBar;
class QToolButton;

namespace kkm::stationno {

class TInit_Com;

// The network-number setter's window: finds the register on the chosen port, reads its network
// number and writes a new one. Each command opens the port, works and closes it again; while one
// runs the commands are disabled and a close waits for its end.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(const Platform& platform, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The port dialog, made after this window.
    void setInitCom(TInit_Com* dialog) { initCom_ = dialog; }
    KkmLink& link() { return link_; }
    bool busy() const { return guard_.busy(); }

    QToolBar* ToolBar1;
    QToolButton* tbConnect;
    QToolButton* tbRead;
    QToolButton* tbWrite;
    QToolButton* tbExit;
    QLabel* Label1;
    QSpinBox* StationNoSpinEdit;
    QLabel* PanelStatus;
    QLabel* Label2;

public slots:
    void tbConnectClick();
    void tbReadClick();
    void tbWriteClick();
    void tbExitClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int portNumber() const;
    void runCommand(const std::function<void()>& command);
    void setStatus(const QString& text);
    void warn(const QString& message);

    const Platform& platform_;
    KkmLink link_;
    TInit_Com* initCom_ = nullptr;
    CommandGuard guard_;
    QString status_;
    QString closeNote_;
    bool centred_ = false;
};

} // namespace kkm::stationno
