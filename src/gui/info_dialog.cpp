/*
 * Shows the firmware overview as a modal table with an OK button. Execute fills the rows, derives
 * the dialog's width from the column widths, stores the wanted placement and runs the dialog. That
 * stored placement is then applied again when the dialog is shown and whenever its frame margins
 * change soon after, so it must be set before the dialog opens.
 */
#include "gui/info_dialog.hpp"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

#include "gui/frame_geometry.hpp"
#include "ui/captions.hpp"
#include "ui/docking.hpp"

namespace vantrel {

namespace {

namespace overview = layout::overview;

QStringList columnTitles() {
    QStringList titles;
    for (const char* title : overview::kColumns) titles << title;
    return titles;
}

// The order must match overview::kColumns, which supplies the titles; nothing else ties a cell to
// its column.
QStringList cells(const OverviewRow& row) {
    return {QString::fromStdString(row.firmware), QString::fromStdString(row.version),
            QString::fromStdString(row.platform), QString::fromStdString(row.print),
            QString::fromStdString(row.date),     QString::fromStdString(row.bl)};
}

}  // namespace

TfrmInfo::TfrmInfo(QWidget* parent) : QDialog(parent) {
    setObjectName("frmInfo");
    setWindowTitle(caption::kOverview);
    setFont(fontOf(overview::kFont));

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName("ListView1");
    ListView1->setColumnCount(overview::kColumnCount);
    ListView1->setHeaderLabels(columnTitles());
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->header()->setSectionsClickable(false);
    // A stretched last section would override the width that sizeColumns sets for it.
    ListView1->header()->setStretchLastSection(false);

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Button1 = new QPushButton(caption::kOk, Panel1);
    Button1->setObjectName("Button1");
    Button1->setGeometry(toQRect(overview::kButton));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    resize(overview::kClientWidth, overview::kClientHeight);
}

// The rows go in first because sizeColumns measures their contents. The stored rectangle is mixed:
// its width is the client area's, its height the whole frame's.
int TfrmInfo::Execute(int ALeft, int ATop, int AHeight) {
    fillRows(firmwareOverview(file_));
    placement_ = QRect(ALeft, ATop, sizeColumns(), AHeight);
    place();
    Button1->setFocus();
    return exec();
}

void TfrmInfo::place() {
    const QMargins margins = knownFrameMargins(*this);
    // The side margins are added here because setFixedFrameGeometry takes them off again. With a
    // width of 500 and side margins of 8 each, the frame is 516 and the client area stays 500, so
    // the columns still fit.
    setFixedFrameGeometry(*this, QRect(placement_.topLeft(),
                                       QSize(placement_.width() + margins.left() + margins.right(),
                                             placement_.height())));
}

void TfrmInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Some window managers tell the frame's size only now, or some moments later.
    if (!placement_.isValid()) return;
    place();
    // Started right after placing, so the margins it takes as its baseline are the ones just used.
    placeAgainWhenFramed(*this, {this}, [this] { place(); });
}

void TfrmInfo::fillRows(const std::vector<OverviewRow>& rows) {
    // Removes the rows of an earlier Execute, which would otherwise pile up.
    ListView1->clear();
    for (const auto& row : rows) ListView1->addTopLevelItem(new QTreeWidgetItem(cells(row)));
}

int TfrmInfo::sizeColumns() {
    // Applies the final style and font now, as the size hints below are taken before the dialog is
    // shown.
    ListView1->ensurePolished();
    // Public through the base class: the width the widest cell of a column needs.
    const QAbstractItemView& view = *ListView1;
    std::vector<int> widths;
    for (int column = 0; column < ListView1->columnCount(); ++column) {
        const int headerFit = ListView1->header()->sectionSizeHint(column);
        const int contentFit = view.sizeHintForColumn(column);
        widths.push_back(overviewColumnWidth(headerFit, contentFit));
        ListView1->setColumnWidth(column, widths.back());
    }
    return overviewClientWidth(widths);
}

// There is no layout object: the panel keeps its height at the bottom and the list takes the rest.
void TfrmInfo::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Panel1->setGeometry(0, height() - overview::kPanelHeight, width(), overview::kPanelHeight);
    ListView1->setGeometry(0, 0, width(), height() - overview::kPanelHeight);
}

}  // namespace vantrel
