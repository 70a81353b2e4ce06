#pragma once

#include <QIcon>
#include <QString>
#include <QVector>
#include <memory>

// Shared image list and control styles.
class TsData {
public:
    TsData();
    // Indexed by the icon numbers that the status painter and the dialogs use.
    QVector<QIcon> MainImages;
    QString StatusBarWhite; // style sheet of white status bars
    QString PageStyler;     // style sheet of page controls
};

inline std::unique_ptr<TsData> sData;
