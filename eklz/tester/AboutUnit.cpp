/*
 * Builds the fixed-size About box. A drawn picture fills the left column across both grid rows.
 * The right column holds the title, a version line, a notice and two clickable links, with an OK
 * button that accepts the dialog. The version line is filled only when the dialog is shown:
 * showEvent centres the window, then calls FormActivate, which reads the running program's version
 * through VersionInfo::ofProgram and formats it with VersionLabelText. The links do not rely on
 * the label opening links by itself; each one opens its URL through a handler connected when it is
 * built.
 */
#include "AboutUnit.h"

#include "Artwork.h"
#include "forms/common/WindowPlace.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace kkm::eklz {

// Splits the application version on dots into at most four numbers. A missing part keeps the 0 of
// the value-initialised array, and a part that is not a number also gives 0, since toInt returns 0
// on failure. For example, "1.2.7" gives fixed {1, 2, 7, 0}. The file version stays empty when
// there is no application object or the property is not set.
VersionInfo VersionInfo::ofProgram() {
    VersionInfo v;
    v.productVersion = QCoreApplication::applicationVersion();
    v.fileVersion = qApp ? qApp->property("FileVersion").toString() : QString();
    const QStringList parts = v.productVersion.split(QLatin1Char('.'));
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        v.fixed[static_cast<size_t>(i)] = parts[i].toInt();
    return v;
}

QString VersionLabelText(const VersionInfo& info) {
    const QString fixed = QStringLiteral("%1.%2.%3.%4")
                              .arg(info.fixed[0])
                              .arg(info.fixed[1])
                              .arg(info.fixed[2])
                              .arg(info.fixed[3]);
    const QString product = info.productVersion.isEmpty() ? fixed : info.productVersion;
    const QString file = info.fileVersion.isEmpty() ? fixed : info.fileVersion;
    return QStringLiteral("Версия ") + product + QStringLiteral(" (Build ") + file +
           QStringLiteral(")");
}

namespace {

// A rich-text label that shows text as a hyperlink. The encoded URL and the text are both
// HTML-escaped, so characters such as & or < in either cannot break the anchor markup.
QLabel* link(QWidget* parent, const char* name, const QString& text, const QUrl& url) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::RichText);
    label->setText(
        QStringLiteral("<a href=\"%1\">%2</a>")
            .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped()));
    label->setCursor(Qt::PointingHandCursor);
    // The handler opens the URL captured here rather than the href string the signal passes, so
    // the mailto query goes out exactly as QUrl built it.
    QObject::connect(label, &QLabel::linkActivated, label,
                     [url](const QString&) { QDesktopServices::openUrl(url); });
    return label;
}

} // namespace

// A fixed-size dialog with only title, system menu and close hints, so it gets no minimise or
// maximise buttons.
TAboutForm::TAboutForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("О программе"));
    setFixedSize(331, 246);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(2, 2, 8, 8);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("ProgramIcon"));
    picture->setPixmap(AboutPicture());
    // The label is fixed to the same 99 x 242 size AboutPicture draws, so the pixmap is shown
    // unscaled.
    picture->setFixedSize(99, 242);
    grid->addWidget(picture, 0, 0, 2, 1);

    auto* text = new QVBoxLayout;
    auto* title = new QLabel(QStringLiteral("Программа\nтестирования ЭКЛЗ"), this);
    title->setObjectName(QStringLiteral("ProductName"));
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    title->setFont(bold);
    text->addWidget(title);
    // Left empty here; FormActivate fills it each time the dialog is shown.
    VersionLabel = new QLabel(this);
    VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
    VersionLabel->setTextFormat(Qt::PlainText);
    text->addWidget(VersionLabel);
    auto* notice = new QLabel(QStringLiteral("Сервисная программа для мастерских ККМ"), this);
    notice->setObjectName(QStringLiteral("Copyright"));
    notice->setTextFormat(Qt::PlainText);
    notice->setWordWrap(true);
    text->addWidget(notice);
    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    text->addWidget(bevel);
    text->addWidget(
        link(this, "WebLabel", QString::fromLatin1(WebPage), QUrl(QString::fromLatin1(WebPage))));
    // The mail link carries a subject query item. Writing the URL out fully encoded
    // percent-encodes the Cyrillic subject.
    QUrl mail(QStringLiteral("mailto:") + QString::fromLatin1(Mail));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Проба ЭКЛЗ"));
    mail.setQuery(query);
    text->addWidget(link(this, "MailLabel", QString::fromLatin1(Mail), mail));
    text->addStretch();
    grid->addLayout(text, 0, 1);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    // As the default button, OK takes the Enter key and accepts the dialog.
    OKButton->setDefault(true);
    grid->addWidget(OKButton, 1, 1, Qt::AlignRight | Qt::AlignBottom);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Centres the window and refreshes the version on every show, not only the first one.
void TAboutForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    centreOnScreen(*this);
    FormActivate();
}

void TAboutForm::FormActivate() {
    VersionLabel->setText(VersionLabelText(VersionInfo::ofProgram()));
}

} // namespace kkm::eklz
