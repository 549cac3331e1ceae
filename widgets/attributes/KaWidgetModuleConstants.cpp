/*
 * Holds the font size, point symbol and calculator prefix constants, with small lookups over them.
 * The lookups answer an unknown size or id with an empty string, so callers test for empty and
 * need no range check of their own. The tables are built during static initialisation, so static
 * objects in other source files must not rely on them being filled yet.
 */
#include "KaWidgetModuleConstants.h"

// not shown: Chinese type-size names, for size lists under a Chinese locale only.
const QList<QPair<QString, double>> KaNamedFontSizes = {
    {QStringLiteral("初号"), 42},  {QStringLiteral("小初"), 36},   {QStringLiteral("一号"), 26},
    {QStringLiteral("小一"), 24},  {QStringLiteral("二号"), 22},   {QStringLiteral("小二"), 18},
    {QStringLiteral("三号"), 16},  {QStringLiteral("小三"), 15},   {QStringLiteral("四号"), 14},
    {QStringLiteral("小四"), 12},  {QStringLiteral("五号"), 10.5}, {QStringLiteral("小五"), 9},
    {QStringLiteral("六号"), 7.5}, {QStringLiteral("小六"), 6.5},  {QStringLiteral("七号"), 5.5},
    {QStringLiteral("八号"), 5},
};

// Each text must spell the number beside it, since the two are separate literals and nothing here
// compares them.
const QList<QPair<QString, double>> KaFontSizes = {
    {QStringLiteral("5"), 5},     {QStringLiteral("5.5"), 5.5},   {QStringLiteral("6.5"), 6.5},
    {QStringLiteral("7.5"), 7.5}, {QStringLiteral("8"), 8},       {QStringLiteral("9"), 9},
    {QStringLiteral("10"), 10},   {QStringLiteral("10.5"), 10.5}, {QStringLiteral("11"), 11},
    {QStringLiteral("12"), 12},   {QStringLiteral("14"), 14},     {QStringLiteral("16"), 16},
    {QStringLiteral("18"), 18},   {QStringLiteral("20"), 20},     {QStringLiteral("22"), 22},
    {QStringLiteral("24"), 24},   {QStringLiteral("26"), 26},     {QStringLiteral("28"), 28},
    {QStringLiteral("36"), 36},   {QStringLiteral("48"), 48},     {QStringLiteral("56"), 56},
    {QStringLiteral("72"), 72},
};

// A separate copy of the 22 sizes in KaFontSizes, so a size added or removed there has to be
// changed here as well, in ascending order.
const QList<double> KaDefaultFontSizeSteps = {5,  5.5, 6.5, 7.5, 8,  9,  10, 10.5, 11, 12, 14,
                                              16, 18,  20,  22,  24, 26, 28, 36,   48, 56, 72};

const QMap<int, QString> KaPointSymbolPreviews = {
    {0, QStringLiteral(":/symbol/Resource/point_style_symbol/point_default_show.svg")},
    {1, QStringLiteral(":/symbol/Resource/point_style_symbol/001_20_2_ylw-pushpin_show.svg")},
    {2, QStringLiteral(":/symbol/Resource/point_style_symbol/002_20_2_blue-pushpin_show.svg")},
    {3, QStringLiteral(":/symbol/Resource/point_style_symbol/003_20_2_grn-pushpin_show.svg")},
    {4, QStringLiteral(":/symbol/Resource/point_style_symbol/004_20_2_ltblu-pushpin_show.svg")},
    {5, QStringLiteral(":/symbol/Resource/point_style_symbol/005_20_2_pink-pushpin_show.svg")},
    {6, QStringLiteral(":/symbol/Resource/point_style_symbol/006_20_2_purple-pushpin_show.svg")},
    {7, QStringLiteral(":/symbol/Resource/point_style_symbol/007_20_2_red-pushpin_show.svg")},
    {8, QStringLiteral(":/symbol/Resource/point_style_symbol/008_20_2_wht-pushpin_show.svg")},
};

const QString KaCalculatorExpressionPrefix = QStringLiteral("=");

namespace KaWidgetConstants
{

// Matches exactly, without rounding: 10.5 gives the name listed for it, while 20 lies inside the
// range but has no entry and gives an empty string.
QString namedFontSize(double points)
{
    // Reads the smallest size from the last entry and the largest from the first, so the table
    // must stay sorted from largest to smallest.
    if (KaNamedFontSizes.isEmpty() || points < KaNamedFontSizes.last().second
        || points > KaNamedFontSizes.first().second)
        return QString();
    for (const auto& entry : KaNamedFontSizes) {
        // Comparing doubles with == works for these entries because whole and half sizes have an
        // exact binary form.
        if (entry.second == points)
            return entry.first;
    }
    return QString();
}

QString pointSymbolPreview(int id)
{
    // value() returns an empty string for a missing id, such as 9 or -1, and does not insert it.
    return KaPointSymbolPreviews.value(id);
}

bool takeCalculatorExpression(const QString& text, QString* body)
{
    // Only the outer blanks go: " =a + b " gives the body "a + b", while "= a" gives " a" with its
    // inner blank kept.
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(KaCalculatorExpressionPrefix, Qt::CaseSensitive))
        return false;
    // On a false return *body keeps its former content. A text of just "=" returns true with an
    // empty body.
    if (body)
        *body = trimmed.mid(KaCalculatorExpressionPrefix.size());
    return true;
}

} // namespace KaWidgetConstants
