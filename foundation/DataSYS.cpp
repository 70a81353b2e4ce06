/*
 * Fills the shared style sheets and a 110-slot icon list, in which six slots get the style's
 * standard icons and the rest stay null icons.
 */
#include "foundation/DataSYS.h"

#include <QApplication>
#include <QStyle>

TsData::TsData() {
    StatusBarWhite = QStringLiteral("QStatusBar, QStatusBar QLabel { background: white; color: black; }"
                                    "QStatusBar QLabel { border: 1px solid #D0D0D0; padding: 0 4px; }");
    PageStyler = QStringLiteral("QTabBar::tab { padding: 4px 14px; }"
                                "QTabBar::tab:selected { background: white; font-weight: bold; }");
    // 110 slots keep index 101, the highest one filled, in range.
    MainImages.resize(110);
    // QApplication::style() needs a widget application; under a core application or none, every
    // icon slot stays null.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    QStyle* style = QApplication::style();
    MainImages[28] = style->standardIcon(QStyle::SP_MessageBoxInformation);
    MainImages[29] = style->standardIcon(QStyle::SP_DialogApplyButton);
    MainImages[49] = style->standardIcon(QStyle::SP_FileIcon);
    MainImages[50] = style->standardIcon(QStyle::SP_MessageBoxWarning);
    MainImages[72] = style->standardIcon(QStyle::SP_MessageBoxCritical);
    MainImages[101] = style->standardIcon(QStyle::SP_MessageBoxQuestion);
}
