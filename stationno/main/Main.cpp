/*
 * Runs the network-number setter's window. Read and write are lambdas passed to CommandGuard::run.
 * Each one clears the status first, calls the command function with the current port and the event
 * pump, then shows the outcome's status and, if present, a warning box. The status panel shows
 * either the last status or, while a close waits for a running command, the note from showGuardOn.
 * The port comes from the TInit_Com dialog when one is set, and 1 otherwise.
 */
#include "Main.h"

#include "InitComm.h"
#include "StationNoCommands.h"
#include "forms/common/MenuAndToolbar.h"
#include "forms/common/WindowGuard.h"
#include "forms/common/WindowPlace.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kkm::stationno {

namespace {

QFrame* panel(QWidget* parent, const char* name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

constexpr ToolButtonLook kButtonLook{QSize(39, 38), QSize(24, 24)};

} // namespace

TMainForm::TMainForm(const Platform& platform, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      platform_(platform), link_(platform, KkmLinkSettings::stationNo()) {
    // The guard's callback stores its note and redisplays status_. A non-empty note therefore
    // replaces the status text, and an empty one brings the status back.
    showGuardOn(guard_, this, [this](const QString& note) {
        closeNote_ = note;
        setStatus(status_);
    });
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Сетевой номер ККМ ВЕЛ-52TR-01"));
    setFixedSize(294, 129);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QFrame* toolPanel = panel(this, "Panel1");
    auto* toolLayout = new QHBoxLayout(toolPanel);
    toolLayout->setContentsMargins(1, 1, 1, 1);
    ToolBar1 = new QToolBar(toolPanel);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    tbConnect = addToolButton(ToolBar1, "tbConnect", QStyle::SP_ComputerIcon,
                              QStringLiteral("Установка интерфейса с ККМ"), kButtonLook);
    ToolBar1->addSeparator();
    tbRead = addToolButton(ToolBar1, "tbRead", QStyle::SP_ArrowDown,
                           QStringLiteral("Чтение сетевого номера ККМ"), kButtonLook);
    tbWrite = addToolButton(ToolBar1, "tbWrite", QStyle::SP_ArrowUp,
                            QStringLiteral("Запись сетевого номера в ККМ"), kButtonLook);
    ToolBar1->addSeparator();
    tbExit = addToolButton(ToolBar1, "tbExit", QStyle::SP_DialogCloseButton,
                           QStringLiteral("Выход"), kButtonLook);
    toolLayout->addWidget(ToolBar1);
    layout->addWidget(toolPanel);

    QFrame* numberPanel = panel(this, "Panel2");
    auto* numberLayout = new QHBoxLayout(numberPanel);
    numberLayout->setContentsMargins(8, 2, 8, 2);
    Label1 = new QLabel(QStringLiteral("Сетевой номер:"), numberPanel);
    Label1->setObjectName(QStringLiteral("Label1"));
    StationNoSpinEdit = new QSpinBox(numberPanel);
    StationNoSpinEdit->setObjectName(QStringLiteral("StationNoSpinEdit"));
    // Network numbers run from 0 to kStations − 1; two characters are enough for that range.
    StationNoSpinEdit->setRange(0, KkmLink::kStations - 1);
    StationNoSpinEdit->setValue(1);
    if (auto* edit = StationNoSpinEdit->findChild<QLineEdit*>())
        edit->setMaxLength(2);
    numberLayout->addWidget(Label1);
    numberLayout->addWidget(StationNoSpinEdit);
    numberLayout->addStretch();
    layout->addWidget(numberPanel);

    PanelStatus = new QLabel(this);
    PanelStatus->setObjectName(QStringLiteral("PanelStatus"));
    PanelStatus->setTextFormat(Qt::PlainText);
    PanelStatus->setAlignment(Qt::AlignCenter);
    PanelStatus->setFrameShape(QFrame::StyledPanel);
    QFont bold = PanelStatus->font();
    bold.setBold(true);
    PanelStatus->setFont(bold);
    QPalette blue = PanelStatus->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    PanelStatus->setPalette(blue);
    layout->addWidget(PanelStatus, 1);

    QFrame* bottomPanel = panel(this, "Panel3");
    auto* bottomLayout = new QHBoxLayout(bottomPanel);
    bottomLayout->setContentsMargins(4, 1, 4, 1);
    Label2 = new QLabel(bottomPanel);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setTextFormat(Qt::PlainText);
    bottomLayout->addWidget(Label2);
    layout->addWidget(bottomPanel);

    wireCommands(guard_, this).buttonsOf(ToolBar1).control(StationNoSpinEdit);

    connect(tbConnect, &QToolButton::clicked, this, &TMainForm::tbConnectClick);
    connect(tbRead, &QToolButton::clicked, this, &TMainForm::tbReadClick);
    connect(tbWrite, &QToolButton::clicked, this, &TMainForm::tbWriteClick);
    connect(tbExit, &QToolButton::clicked, this, &TMainForm::tbExitClick);
}

TMainForm::~TMainForm() = default;

int TMainForm::portNumber() const {
    // Until setInitCom is called, commands use port 1.
    return initCom_ ? initCom_->portNumber() : 1;
}

void TMainForm::setStatus(const QString& text) {
    status_ = text;
    // While a close waits for the command, the status panel says so in place of the result.
    PanelStatus->setText(closeNote_.isEmpty() ? status_ : closeNote_);
}

void TMainForm::runCommand(const std::function<void()>& command) {
    // Every command goes through the guard, which keeps the busy state that tbConnectClick and
    // closeEvent check.
    guard_.run(command);
}

void TMainForm::warn(const QString& message) {
    platform_.tell(caption::Warning, message, MessageIcon::Warning);
}

void TMainForm::tbConnectClick() {
    // The port dialog is not opened while a command holds the link.
    if (guard_.busy())
        return;
    ToolBar1->repaint();
    if (initCom_)
        initCom_->exec();
}

void TMainForm::tbReadClick() {
    runCommand([this] {
        // The panel tells the outcome of this command only, not the success of an earlier one.
        setStatus(QString());
        const Outcome out = ReadStationNumber(link_, portNumber(), platform_.processEvents);
        // A negative number means no station answered, so the box keeps the user's value.
        if (out.number >= 0)
            StationNoSpinEdit->setValue(out.number);
        setStatus(out.status);
        if (!out.message.isEmpty())
            warn(out.message);
    });
}

void TMainForm::tbWriteClick() {
    runCommand([this] {
        setStatus(QString());
        // The number to write is read from the box when the command starts.
        const Outcome out = WriteStationNumber(link_, portNumber(), StationNoSpinEdit->value(),
                                               platform_.processEvents);
        setStatus(out.status);
        if (!out.message.isEmpty())
            warn(out.message);
    });
}

void TMainForm::tbExitClick() {
    close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // A command still uses the link: the window closes when it has ended.
    if (closeKept(guard_, event))
        return;
    QWidget::closeEvent(event);
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Centred on the first show only, so a later re-show keeps the position the user chose.
    if (!centred_) {
        centred_ = true;
        centreOnScreen(*this);
    }
}

} // namespace kkm::stationno
