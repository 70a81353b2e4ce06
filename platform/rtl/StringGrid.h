/*
 * Holds a grid of text cells as rows of columns. SetSize keeps every row at fCols entries and
 * clamps negative counts to zero, so the bounds checks in Cell and SetCell always match the
 * storage. A read outside the grid returns an empty string and a write outside it is ignored.
 * Resizing keeps the cells that are still in range.
 */
#pragma once

#include <QString>
#include <QVector>

namespace rtl {

// A grid of text cells (columns by rows) without a window of its own.
class TStringGrid {
public:
    TStringGrid(int colCount = 5, int rowCount = 5) { SetSize(colCount, rowCount); }

    int ColCount() const { return fCols; }
    int RowCount() const { return fRows; }
    void SetColCount(int cols) { SetSize(cols, fRows); }
    void SetRowCount(int rows) { SetSize(fCols, rows); }
    int FixedRows = 1;
    int FixedCols = 0;
    bool Visible = true;

    QString Cell(int col, int row) const {
        return col >= 0 && col < fCols && row >= 0 && row < fRows ? fCells[row][col] : QString();
    }
    void SetCell(int col, int row, const QString& value) {
        if (col >= 0 && col < fCols && row >= 0 && row < fRows) {
            fCells[row][col] = value;
        }
    }

private:
    // Every row is resized on each call, so a change in the row count alone still gives new rows
    // fCols empty cells.
    void SetSize(int cols, int rows) {
        fCols = cols < 0 ? 0 : cols;
        fRows = rows < 0 ? 0 : rows;
        fCells.resize(fRows);
        for (auto& r : fCells) {
            r.resize(fCols);
        }
    }
    int fCols = 0;
    int fRows = 0;
    QVector<QVector<QString>> fCells;
};

} // namespace rtl
