/*
 * Presents a grid whose row 0 lives in the horizontal header, while its rows from 1 sit in the
 * table's rows one place lower. RowCount is therefore the table's row count plus one.
 */
#include "platform/ui/StringGridView.h"

#include <QHeaderView>

namespace ui {

TStringGridView::TStringGridView(int xColCount, int xRowCount, QWidget* parent) : QTableWidget(parent) {
    setColumnCount(xColCount);
    for (int c = 0; c < xColCount; ++c) {
        setHorizontalHeaderItem(c, new QTableWidgetItem(QString()));
    }
    SetRowCount(xRowCount);
    verticalHeader()->hide(); // no fixed column
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TStringGridView::SetRowCount(int xRowCount) {
    // A count of 1 or less leaves no data rows; a grid of 3 rows gets 2 table rows.
    setRowCount(xRowCount > 1 ? xRowCount - 1 : 0);
}

QString TStringGridView::Cells(int xCol, int xRow) const {
    // A data cell that was never written has no item and reads as empty.
    const QTableWidgetItem* cell = xRow == 0 ? horizontalHeaderItem(xCol) : item(xRow - 1, xCol);
    return cell != nullptr ? cell->text() : QString();
}

void TStringGridView::SetCells(int xCol, int xRow, const QString& xValue) {
    // Writes outside the grid are ignored.
    if (xCol < 0 || xCol >= columnCount() || xRow < 0 || xRow >= RowCount()) {
        return;
    }
    if (xRow == 0) {
        setHorizontalHeaderItem(xCol, new QTableWidgetItem(xValue));
    } else if (QTableWidgetItem* cell = item(xRow - 1, xCol)) {
        cell->setText(xValue);
    } else {
        setItem(xRow - 1, xCol, new QTableWidgetItem(xValue));
    }
}

} // namespace ui
