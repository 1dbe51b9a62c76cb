/*
 * Decides from the user's setting and the current palette whether the application needs its own
 * colours, and if so switches the style and installs a palette built from a fixed table. A light
 * setting on a light desktop leaves both style and palette untouched. Otherwise the table is
 * applied in two passes, first for every colour group and then for the disabled one, before the
 * result is set application-wide.
 */
#include "views/Theme.h"

#include "settings/Settings.h"

#include <QApplication>
#include <QPalette>

namespace {

// One role's colours for both themes. The "All" values go to every colour group; the "Disabled"
// values then replace them for disabled widgets.
struct PaletteRow
{
    QPalette::ColorRole role;
    QRgb lightAll, lightDisabled, darkAll, darkDisabled;
};

} // namespace

void applyApplicationTheme()
{
    const bool dark = Settings::instance()->darkTheme();
    const QPalette system = QApplication::palette();
    // The desktop counts as light when its window background is at least as light as its text: 240
    // against 0 returns here, while 30 against 255 goes on to install the light colours. With the
    // dark setting on, the desktop's colours are not consulted.
    if (!dark && system.color(QPalette::Window).lightness() >= system.color(QPalette::WindowText).lightness())
        return;

    // Fusion draws from the palette on every platform, whereas native styles may ignore parts of
    // it.
    QApplication::setStyle(QStringLiteral("Fusion"));
    static const PaletteRow rows[] = {
        {QPalette::WindowText, qRgb(0, 0, 0), qRgb(120, 120, 120), qRgb(255, 255, 255), qRgb(157, 157, 157)},
        {QPalette::Button, qRgb(240, 240, 240), qRgb(240, 240, 240), qRgb(60, 60, 60), qRgb(60, 60, 60)},
        {QPalette::Light, qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(120, 120, 120), qRgb(120, 120, 120)},
        {QPalette::Midlight, qRgb(227, 227, 227), qRgb(247, 247, 247), qRgb(90, 90, 90), qRgb(90, 90, 90)},
        {QPalette::Dark, qRgb(160, 160, 160), qRgb(160, 160, 160), qRgb(30, 30, 30), qRgb(30, 30, 30)},
        {QPalette::Mid, qRgb(160, 160, 160), qRgb(160, 160, 160), qRgb(40, 40, 40), qRgb(40, 40, 40)},
        {QPalette::Text, qRgb(0, 0, 0), qRgb(120, 120, 120), qRgb(255, 255, 255), qRgb(157, 157, 157)},
        {QPalette::BrightText, qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(166, 216, 255), qRgb(166, 216, 255)},
        {QPalette::ButtonText, qRgb(0, 0, 0), qRgb(120, 120, 120), qRgb(255, 255, 255), qRgb(157, 157, 157)},
        {QPalette::Base, qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(45, 45, 45), qRgb(30, 30, 30)},
        {QPalette::Window, qRgb(240, 240, 240), qRgb(240, 240, 240), qRgb(30, 30, 30), qRgb(30, 30, 30)},
        {QPalette::Shadow, qRgb(105, 105, 105), qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(0, 0, 0)},
        {QPalette::Highlight, qRgb(0, 120, 215), qRgb(0, 120, 215), qRgb(0, 120, 215), qRgb(0, 120, 215)},
        {QPalette::HighlightedText, qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(255, 255, 255)},
        {QPalette::Link, qRgb(0, 120, 215), qRgb(0, 0, 255), qRgb(0, 120, 215), qRgb(48, 140, 198)},
        {QPalette::LinkVisited, qRgb(0, 38, 66), qRgb(255, 0, 255), qRgb(0, 38, 66), qRgb(255, 0, 255)},
        {QPalette::AlternateBase, qRgb(245, 245, 245), qRgb(245, 245, 245), qRgb(0, 38, 66), qRgb(52, 52, 52)},
        {QPalette::NoRole, qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(0, 0, 0)},
        {QPalette::ToolTipBase, qRgb(255, 255, 220), qRgb(255, 255, 220), qRgb(60, 60, 60), qRgb(255, 255, 220)},
        {QPalette::ToolTipText, qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(212, 212, 212), qRgb(0, 0, 0)},
        {QPalette::PlaceholderText, qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(255, 255, 255)},
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        {QPalette::Accent, qRgb(0, 120, 215), qRgb(120, 120, 120), qRgb(0, 120, 215), qRgb(157, 157, 157)},
#endif
    };
    // Read again after the style change, so roles missing from the table keep the values now in
    // force.
    QPalette p = QApplication::palette();
    for (const PaletteRow& row : rows)
        p.setBrush(row.role, QBrush(QColor(dark ? row.darkAll : row.lightAll)));
    // This pass must come second, because setBrush() without a group writes the disabled group
    // too. Dark Text, for example, is first 255 everywhere, then 157 when disabled.
    for (const PaletteRow& row : rows)
        p.setBrush(QPalette::Disabled, row.role, QBrush(QColor(dark ? row.darkDisabled : row.lightDisabled)));
    QApplication::setPalette(p);
}
