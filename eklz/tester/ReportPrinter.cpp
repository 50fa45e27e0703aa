/*
 * Describes how reports are laid out and paints them onto a paged device. StatReportLayout and
 * RepReportLayout fill a ReportLayout for the two kinds of report, and ReportLayoutFor picks
 * between them. PaintReport then walks the rows and measures each one wrapped in its column. It
 * breaks the page when a row would pass the footer or, for the state script, at an archive
 * heading. It draws the numbered footer before every page change and after the last row.
 * StatRowFont and StatRowStartsPage make the per-row choices of the state script.
 */
#include "ReportPrinter.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextOption>

namespace kkm::eklz {

namespace {

// Layout units per inch: every length and font size is given in these, and the painter scales them
// to the device's DPI.
constexpr double UnitsPerInch = 96.0;

// A font of `points` points in layout units (the painter is scaled to them).
QFont layoutFont(const QString& family, double points, bool bold = false) {
    QFont f(family);
    f.setStyleHint(family.startsWith(QLatin1String("Courier")) ? QFont::TypeWriter
                                                               : QFont::SansSerif);
    // Points become layout pixels, for example 11 pt gives qRound(11 * 96 / 72) = qRound(14.67) =
    // 15 units, so the scaled painter draws the text at its point size.
    f.setPixelSize(qRound(points * UnitsPerInch / 72.0));
    f.setBold(bold);
    return f;
}

QString courier() {
    return QStringLiteral("Courier New");
}
QString arial() {
    return QStringLiteral("Arial");
}

} // namespace

ReportLayout StatReportLayout() {
    ReportLayout l;
    l.title = QStringLiteral("Отчет о состоянии ЭКЛЗ");
    l.textLeft = 100;
    l.textWidth = 636;
    l.rowHeight = 22;
    l.font = layoutFont(courier(), 11, true);
    l.stateScript = true;
    return l;
}

ReportLayout RepReportLayout() {
    ReportLayout l;
    l.title = QStringLiteral("Отчет о состоянии ЭКЛЗ");
    l.leftMargin = 72;
    l.topMargin = 18;
    l.bottomMargin = 18;
    l.textLeft = 104;
    l.textWidth = 136;
    l.rowHeight = 18;
    l.font = layoutFont(courier(), 8);
    l.bottomAligned = true;
    l.footerHeight = 32;
    l.footerLeft = 72;
    l.footerWidth = 664;
    l.footerFont = layoutFont(arial(), 10);
    return l;
}

ReportLayout ReportLayoutFor(int reportKind) {
    // Only kind 1 gets the state layout; any other value, 0 or out of range included, gets the
    // narrow layout.
    return reportKind == 1 ? StatReportLayout() : RepReportLayout();
}

QFont StatRowFont(const QString& row) {
    // A row that opens an archive page is styled as a heading too.
    if (StatRowStartsPage(row))
        return layoutFont(arial(), 14);
    for (const char* heading :
         {"Тест целостности архива", "Текущая смена", "Текущий документ", "Флаги",
          "Итоги активизации", "Отчет о состоянии ЭКЛЗ", "Дата отчета"}) {
        if (row.contains(QString::fromUtf8(heading)))
            return layoutFont(arial(), 14);
    }
    return layoutFont(courier(), 12);
}

bool StatRowStartsPage(const QString& row) {
    return row.contains(QStringLiteral("6. Архив.")) || row.contains(QStringLiteral("7. Архив."));
}

int PaintReport(QPagedPaintDevice& device, const ReportLayout& l, const QStringList& rows) {
    // Zero margins put the painter's origin at the paper's corner, which is where the layout's
    // lengths are measured from.
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&device))
        return 0;
    // Layout units on the paper: the device's origin is the paper's corner (no margins).
    const double scale = device.logicalDpiX() / UnitsPerInch;
    const double scaleY = device.logicalDpiY() / UnitsPerInch;
    painter.scale(scale, scaleY);
    // A4 in layout units, about 8.27 x 11.69 inches times 96, so roughly 794 x 1123.
    const QSizeF paper = QPageSize(QPageSize::A4).size(QPageSize::Inch) * UnitsPerInch;
    // Rows must end above the footer. For the narrow layout that is about 1122.5 - 18 - 32 =
    // 1072.5 units.
    const double bottom = paper.height() - l.bottomMargin - l.footerHeight;

    int pages = 1;
    double y = l.topMargin;
    bool pageHasRows = false;
    auto footer = [&] {
        // The state layout has footerHeight 0, so it gets no rule and no page number.
        if (l.footerHeight <= 0)
            return;
        const double top = paper.height() - l.bottomMargin - l.footerHeight;
        painter.setPen(QPen(Qt::black, 1));
        painter.drawLine(QPointF(l.footerLeft, top + 2),
                         QPointF(l.footerLeft + l.footerWidth, top + 2));
        painter.setFont(l.footerFont);
        painter.drawText(QRectF(l.footerLeft, top + 4, l.footerWidth, l.footerHeight - 4),
                         Qt::AlignHCenter | Qt::AlignTop, QString::number(pages));
    };
    // The footer is drawn before the page turns, while pages still numbers the page being
    // finished.
    auto newPage = [&] {
        footer();
        device.newPage();
        ++pages;
        y = l.topMargin;
        pageHasRows = false;
    };
    // Long rows wrap at a word where they can, anywhere where a word is wider than the column.
    QTextOption wrap(Qt::AlignLeft);
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString& row : rows) {
        const QFont font = l.stateScript ? StatRowFont(row) : l.font;
        painter.setFont(font);
        // A very tall rectangle lets the full wrapped height be measured without clipping.
        const double textHeight =
            painter.boundingRect(QRectF(l.textLeft, 0, l.textWidth, 1e6), row, wrap).height();
        const double h = std::max(l.rowHeight, textHeight);
        // pageHasRows stops a break before a page's first row, so a row taller than the page is
        // drawn on that page instead of leaving it blank.
        if (pageHasRows && ((l.stateScript && StatRowStartsPage(row)) || y + h > bottom))
            newPage();
        // With rowHeight 18 and textHeight 12, bottom alignment puts the text at y + 6, and
        // centring puts it at y + 3.
        const double top = y + (l.bottomAligned ? h - textHeight : (h - textHeight) / 2);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(l.textLeft, top, l.textWidth, textHeight), row, wrap);
        y += h;
        pageHasRows = true;
    }
    footer();
    painter.end();
    return pages;
}

} // namespace kkm::eklz
