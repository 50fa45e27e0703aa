#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;

namespace kkm::eklz {

// A printed report: A4 upright, one row per line of the result text in a data band, the text
// wrapped inside its column (a long row grows downwards). Lengths are the layout's own units,
// 1/96 inch, measured from the paper's edge.
struct ReportLayout {
    QString title;
    double leftMargin = 0, topMargin = 0, bottomMargin = 0;
    double textLeft = 0, textWidth = 0, rowHeight = 0;
    QFont font;
    bool bottomAligned = false; // else vertically centred
    // The state report's script: headings in a larger font, the archive pages on new pages.
    bool stateScript = false;
    // A page footer: a rule and the page number under it, on every page.
    double footerHeight = 0, footerLeft = 0, footerWidth = 0;
    QFont footerFont;
};

// The layout of the state report (ReportKind 1).
ReportLayout StatReportLayout();
// The layout of the other reports (ReportKind 2 to 5): a narrow column like the register's tape.
ReportLayout RepReportLayout();
// The layout for a ReportKind.
ReportLayout ReportLayoutFor(int reportKind);

// The font of a state-report row as the layout's script chooses it.
QFont StatRowFont(const QString& row);
// Whether the state report starts a new page before this row.
bool StatRowStartsPage(const QString& row);

// Paints the rows onto the device page by page. Returns the number of pages, 0 when the device
// could not be painted on.
int PaintReport(QPagedPaintDevice& device, const ReportLayout& layout, const QStringList& rows);

} // namespace kkm::eklz
