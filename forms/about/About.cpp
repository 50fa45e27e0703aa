/*
 * Keeps one AboutProfile per program in a table built once, and builds the modal About box from a
 * profile. The box is a framed panel with the program picture, an optional line, the product
 * labels, a version label and optional service and footer labels, above a centred OK. Showing the
 * box from the program centres it over its parent. When the version follows the program file, the
 * show also puts that version's caption into VersionLabel. The box holds a reference to its
 * profile; those returned by aboutProfile live in a function-static list until the program ends.
 */
#include "About.h"

#include "controls/common/StandardIcons.h"
#include "core/shared/SplitString.h"
#include "forms/common/AboutParts.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace kkm {

namespace {

// Fills the first four fields by position; the look flags and sizes keep their defaults, which
// gives the plain box that the preset tools, fiscal views and firmware desks use.
AboutProfile make(AboutProgram program, QStringList texts, const char* version, bool fromFile) {
    return {program, std::move(texts), QString::fromUtf8(version), fromFile};
}

// A test station's box: raised, its one product text wrapped.
AboutProfile station(AboutProgram program, const QString& text, const char* version,
                     bool fromFile) {
    AboutProfile p = make(program, {text}, version, fromFile);
    p.raisedPanel = true;
    p.wrapProduct = true;
    return p;
}

} // namespace

const AboutProfile& aboutProfile(AboutProgram program) {
    // Built once, on the first call, by an immediately invoked lambda; the references handed out
    // stay valid.
    static const QList<AboutProfile> profiles = [] {
        AboutProfile tr52 = station(
            AboutProgram::BoardBench52TR,
            QStringLiteral("Диагностика неисправностей \nблока управления \n\nККМ ВЕЛ-52TR"),
            "Версия 1.2", false);
        tr52.serviceVersion = QStringLiteral("Версия для ЦТО");
        // A non-empty fixedSize wins over leastSize and over fitting in the constructor.
        tr52.fixedSize = QSize(306, 210);
        AboutProfile tr52_01 =
            station(AboutProgram::BoardBench52TR_01,
                    QStringLiteral("ККМ ВЕЛ-52TR-01\nДиагностика неисправностей блока управления"),
                    "Версия", true);
        tr52_01.tahomaBold = true;
        tr52_01.fixedSize = QSize(306, 222);
        AboutProfile q47 = make(AboutProgram::BoardBenchQ47,
                                {QStringLiteral("Диагностика неисправностей \n"
                                                "блока управления \n"
                                                "\n"
                                                "ККМ \"ВЕЛ-Q47\"")},
                                "Версия 1.1", false);
        q47.raisedPanel = true;
        q47.bevel = false;
        q47.boldProduct = true;
        q47.footer = QStringLiteral("Сервисное ПО контроля блока управления");
        // Fitted, but at least 300 by 200: a size hint of 280 by 230 gives a 300 by 230 box.
        q47.leastSize = QSize(300, 200);
        return QList<AboutProfile>{
            tr52,
            tr52_01,
            q47,
            make(AboutProgram::PresetTool52TR_01,
                 {QStringLiteral("ККМ ВЕЛ-52ТР-01"), QStringLiteral("Программирование"),
                  QStringLiteral("начальных установок")},
                 "Версия 1.0", true),
            make(AboutProgram::PresetTool52TR,
                 {QStringLiteral("ККМ ВЕЛ-52ТР"), QStringLiteral("Программирование"),
                  QStringLiteral("начальных установок")},
                 "Версия 1.0", false),
            make(AboutProgram::FiscalView52TR_01,
                 {QStringLiteral("ККМ ВЕЛ-52TR-01"), QStringLiteral("Сервис фискальной памяти "),
                  QStringLiteral("контрольно-кассовой машины ")},
                 "Версия", true),
            make(AboutProgram::FiscalView52TR,
                 {QStringLiteral("ВЕЛ-52TR"), QStringLiteral("Сервис   фискальной   памяти "),
                  QStringLiteral("контрольно-кассовой машины ")},
                 "Версия 1.0", false),
            make(AboutProgram::FiscalViewQ47,
                 {QStringLiteral("ККМ \"ВЕЛ-Q47\""), QStringLiteral("ККМ \"ВЕЛ-Q47-01\""),
                  QStringLiteral("Сервис   фискальной   памяти "),
                  QStringLiteral("контрольно-кассовой машины ")},
                 "Версия 1.1", false),
            make(AboutProgram::FirmwareDesk52TR_01,
                 {QStringLiteral("ККМ ВЕЛ-52TR-01"), QStringLiteral("Утилита сервиса программного"),
                  QStringLiteral("обеспечения контрольно-"), QStringLiteral("кассовой машины ")},
                 "Версия", true),
            make(AboutProgram::FirmwareDesk52TR,
                 {QStringLiteral("ККМ ВЕЛ-52TR"), QStringLiteral("Утилита сервиса программного"),
                  QStringLiteral("обеспечения контрольно-"), QStringLiteral("кассовой машины ")},
                 "Версия 1.2", false),
            make(AboutProgram::FirmwareDeskQ47,
                 {QStringLiteral("ККМ \"ВЕЛ-Q47\""), QStringLiteral("ККМ \"ВЕЛ-Q47-01\""),
                  QStringLiteral("Утилита сервиса программного"),
                  QStringLiteral("обеспечения контрольно-"), QStringLiteral("кассовой машины ")},
                 "Версия 1.3", false),
        };
    }();
    // Linear search; the first entry with the asked program is returned.
    for (const AboutProfile& p : profiles) {
        if (p.program == program)
            return p;
    }
    // Every enumerator has an entry, so this fallback to BoardBench52TR is reached only by a value
    // cast from outside the enumeration.
    return profiles.front();
}

TAboutBox::TAboutBox(const AboutProfile& profile, QWidget* parent,
                     std::function<QString()> fileVersion)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      profile_(profile), fileVersion_(std::move(fileVersion)) {
    // An empty callback is replaced here, so FormActivate can call fileVersion_ without a check.
    if (!fileVersion_)
        fileVersion_ = [] { return QCoreApplication::applicationVersion(); };
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("О программе"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(profile.raisedPanel ? QFrame::StyledPanel : QFrame::Panel);
    panel->setFrameShadow(profile.raisedPanel ? QFrame::Raised : QFrame::Sunken);
    auto* panelLayout = new QHBoxLayout(panel);

    // The application's window icon at 32 by 32 pixels, or the style's computer icon when no
    // window icon is set.
    const QIcon appIcon = QApplication::windowIcon();
    ProgramIcon =
        addProgramIcon(panelLayout, panel,
                       (appIcon.isNull() ? standardIcon(style(), QStyle::SP_ComputerIcon) : appIcon)
                           .pixmap(32, 32));
    if (profile.bevel)
        addBevel(panelLayout, panel);

    auto* texts = new QVBoxLayout;
    QFont tahoma = font();
    tahoma.setFamily(QStringLiteral("Tahoma"));
    tahoma.setPointSize(8);
    tahoma.setBold(true);
    // Captures the layout, panel and font by reference; it is used only inside this constructor.
    auto addLabel = [&](const QString& name, const QString& text) {
        QLabel* label = addAboutLabel(texts, panel, name, text);
        if (profile.tahomaBold)
            label->setFont(tahoma);
        return label;
    };
    // Four texts, as for FiscalViewQ47, give labels named ProductName, Comments1, Comments2 and
    // Comments3.
    for (qsizetype i = 0; i < profile.productTexts.size(); ++i) {
        const QString name =
            i == 0 ? QStringLiteral("ProductName") : QStringLiteral("Comments%1").arg(i);
        ProductLabels.append(addLabel(name, profile.productTexts.at(i)));
    }
    // value(0) yields nullptr for a profile with no texts, hence the checks before wrapping and
    // bolding.
    ProductName = ProductLabels.value(0);
    if (ProductName && profile.wrapProduct)
        ProductName->setWordWrap(true);
    if (ProductName && profile.boldProduct) {
        QFont bold = ProductName->font();
        bold.setBold(true);
        ProductName->setFont(bold);
    }
    // Exactly one of VersionLabel and Version is made; the other stays null, and FormActivate acts
    // only on VersionLabel.
    if (profile.versionFromFile)
        VersionLabel = addLabel(QStringLiteral("VersionLabel"), profile.versionText);
    else
        Version = addLabel(QStringLiteral("Version"), profile.versionText);
    if (!profile.serviceVersion.isEmpty())
        VersLabel = addLabel(QStringLiteral("VersLabel"), profile.serviceVersion);
    texts->addStretch();
    if (!profile.footer.isEmpty()) {
        Copyright = addLabel(QStringLiteral("Copyright"), profile.footer);
        Copyright->setAlignment(Qt::AlignCenter);
    }
    // Stretch factor 1 gives spare width to the texts, not to the picture or the line.
    panelLayout->addLayout(texts, 1);
    layout->addWidget(panel, 1);

    OKButton = addCentredOk(layout, this);
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);

    if (!profile.fixedSize.isEmpty())
        setFixedSize(profile.fixedSize);
    else if (!profile.leastSize.isEmpty())
        setFixedSize(sizeHint().expandedTo(profile.leastSize));
    else
        layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimising;
    // only a show asked for by the program recentres the box and rereads the version.
    if (!event->spontaneous()) {
        if (QWidget* owner = parentWidget())
            move(owner->frameGeometry().center() - rect().center());
        FormActivate();
    }
}

void TAboutBox::FormActivate() {
    if (!VersionLabel)
        return;
    // The callback is called on every show the program asks for, so the label follows the current
    // file version each time.
    const QString text = versionCaption(fileVersion_());
    // A version with fewer than two parts keeps the label's design text.
    VersionLabel->setText(text.isEmpty() ? profile_.versionText : text);
}

void TAboutBox::OKButtonClick() {
    accept();
}

} // namespace kkm
