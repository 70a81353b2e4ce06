#pragma once

#include <QString>
#include <QTableWidget>

namespace ui {

// A string grid whose row 0 is its fixed header row: Cells(col, 0) are the headings, data from row 1.
class TStringGridView : public QTableWidget {
    Q_OBJECT
public:
    TStringGridView(int xColCount, int xRowCount, QWidget* parent = nullptr);

    int ColCount() const { return columnCount(); }
    int RowCount() const { return rowCount() + 1; }
    void SetRowCount(int xRowCount);
    QString Cells(int xCol, int xRow) const;
    void SetCells(int xCol, int xRow, const QString& xValue);
};

} // namespace ui
