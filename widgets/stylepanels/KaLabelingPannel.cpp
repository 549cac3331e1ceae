/*
 * Runs a ribbon pannel that edits the font, size, style and colours of labels in the selected
 * layers or features. setSelectFeature clears the controls, gathers the label styles into
 * selectedContents and shows the values they share. A control's signal leads through a slot to
 * applyLabelChange, which puts a snapshot, a change bit and a value into a command and pushes it
 * on the undo stack. When code refreshes a control's value, it blocks the signals first, so that
 * showing a value is not taken for an edit. shownLayers has to match selectedContents, as it is
 * used to drop layers deleted in the meantime.
 */
#include "KaLabelingPannel.h"
#include "KaLabelingPannel_p.h"

#include "KaApplication.h"
#include "KaColorToolButton.h"
#include "KaComboBoxItemDelegate.h"
#include "KaCoreModule.h"
#include "KaFeature.h"
#include "KaLabelPannelChangedCommand.h"
#include "KaLabelSettings.h"
#include "KaLabelSettingsContent.h"
#include "KaLayerDataProvider.h"
#include "KaLogObject.h"
#include "KaMessageBox.h"
#include "KaRibbonGalleryGroupItemDelegate.h"
#include "KaSingleSymbolContent.h"
#include "KaStyleChangeModel.h"
#include "KaStyleCommandSupport.h"
#include "KaStyleConfig.h"
#include "KaStylePresets.h"
#include "KaRenderContext.h"
#include "KaTextRenderer.h"
#include "KaVectorLayer.h"
#include "SARibbonButtonGroupWidget.h"
#include "SARibbonComboBox.h"
#include "SARibbonGallery.h"
#include "SARibbonGalleryGroup.h"
#include "SARibbonGalleryViewport.h"
#include "SARibbonToolButton.h"

#include <QAction>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QUndoStack>

#include <memory>

using namespace KaStyleCommandSupport;

namespace
{
// The name is UTF-8 and has to go through QString::fromUtf8 before it is shown or searched for.
struct NamedSize
{
    const char* name;
    double size;
};

// not shown: Chinese type-size names, listed only under a Chinese locale; largest first.
const NamedSize kNamedFontSizes[] = {
    {"初号", 42}, {"小初", 36}, {"一号", 26},   {"小一", 24}, {"二号", 22},  {"小二", 18},  {"三号", 16},  {"小三", 15},
    {"四号", 14}, {"小四", 12}, {"五号", 10.5}, {"小五", 9},  {"六号", 7.5}, {"小六", 6.5}, {"七号", 5.5}, {"八号", 5},
};

// Must stay in ascending order: slotGrow takes the first step above a size and slotShrink the last
// one below it. A named size missing here still steps well: 42 grows to 48 and shrinks to 36.
const double kPointFontSizes[] = {5,  5.5, 6.5, 7.5, 8,  9,  10, 10.5, 11, 12, 14,
                                  16, 18,  20,  22,  24, 26, 28, 36,   48, 56, 72};

// These two have to equal the first and last entries of kPointFontSizes, because they bound the
// steps and decide when the grow and shrink actions are off.
const double kSmallestSize = 5;
const double kLargestSize = 72;

// Asked when the size box is filled and again when an item is picked. Both answers must agree, or
// slotSizePicked would misjudge which indexes are names.
bool isChineseLocale()
{
    return QLocale::system().language() == QLocale::Chinese;
}

// Compares doubles exactly, which works because the listed sizes, 10.5 and 7.5 included, have
// exact binary values. 10.5 gives 五号; 11 gives an empty string, and showSize then falls back to
// the number.
QString namedSizeOf(double size)
{
    for (const NamedSize& named : kNamedFontSizes)
        if (named.size == size)
            return QString::fromUtf8(named.name);
    return QString();
}

// The family labels are drawn in: a stored family this system lacks is shown as
// the one that stands in for it, never as a name the user cannot read or use.
QString shownFamily(const QString& stored)
{
    if (stored.isEmpty() || QFontDatabase().families().contains(stored, Qt::CaseInsensitive))
        return stored;
    // QFontInfo describes the font the system really matched, while QFont::family would only
    // repeat the name asked for.
    return QFontInfo(QFont(stored)).family();
}

// Draws the preset's sample text with its own font, colour and halo on a transparent ground. If
// the preview yields no pixmap the icon is null, and the gallery entry is left with its text.
QIcon labelPresetIcon(const KaLabelStylePreset& preset)
{
    // Keep this equal to the icon size set in buildPresetGallery, so that the picture fills the
    // icon area one to one.
    const QSize pictureSize(117, 32);
    KaLabelSettings settings;
    QFont font(preset.family);
    // 75 and 50 are the values of QFont::Bold and QFont::Normal on the 0 to 99 weight scale.
    font.setWeight(preset.bold ? 75 : 50);
    font.setItalic(preset.italic);
    font.setUnderline(preset.underline);
    font.setStrikeOut(preset.strikeOut);
    font.setPointSizeF(preset.size);
    KaTextFormat& format = settings.textFormat();
    format.setFont(font);
    format.setColor(preset.color);
    format.setSize(preset.size);
    format.setSizeUnit(KaUnitTypes::RenderPoints);
    format.buffer().setColor(preset.bufferColor);
    format.buffer().setSize(1.0);
    format.buffer().setEnabled(true);
    format.buffer().setSizeUnit(KaUnitTypes::RenderPixels);
    format.setPreviewBackgroundColor(Qt::transparent);
    // A sample wider than the picture is drawn smaller, whole: centred at its
    // own size it would lose both ends. 8 px a side for the halo, the glyphs'
    // overhang and the font size's rounding to whole pixels.
    const QString sample = presetSampleText(preset);
    const double room = pictureSize.width() - 16;
    const KaRenderContext context;
    // The room is 117 - 16 = 101 px. If the width follows the size, a 150 px sample goes to 135,
    // 121.5, 109.4 and 98.4 px and fits after four steps. Twenty steps bring the size down to
    // about 12 percent, so the loop ends even for a sample that never fits.
    for (int step = 0; step < 20 && KaTextRenderer::fontMetrics(context, format).horizontalAdvance(sample) > room;
         ++step)
        format.setSize(format.size() * 0.9);
    const QPixmap pixmap = KaLabelSettings::labelSettingsPreviewPixmap(settings, pictureSize, sample, 0);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}
}

KaLabelingPannelPrivate::KaLabelingPannelPrivate(KaLabelingPannel* pannel)
    : QObject(pannel)
    , q(pannel)
{
    for (double size : kPointFontSizes)
        sizeSteps.append(size);
}

// Returns the label styles of one layer, each with the ids of the features that use it. Empty ids
// ask for the whole layer. An empty result makes setSelectFeature and reloadLayer leave the layer
// out.
KaLabelContentIds KaLabelingPannelPrivate::collectLabelContents(KaVectorLayer* layer, const QList<qint64>& ids) const
{
    KaLabelContentIds contents;
    const bool mixed = isMixedLayer(layer);
    KaLayerDataProvider* provider = nativeProvider(layer);
    if (ids.isEmpty()) {
        if (mixed) {
            if (!provider) {
                KaLogDebug() << QString::fromUtf8("图层数据提供者无效");
                return contents;
            }
            const QMap<qint64, KaLabelSettingsContent> styles = provider->allLabelStyle();
            for (auto it = styles.cbegin(); it != styles.cend(); ++it) {
                // A style that no feature uses is left out, so it can neither be edited here nor
                // affect which values count as shared.
                const QList<qint64> fids = provider->labelFeatures(it.key(), KaWkbTypes::UnknownGeometry);
                if (!fids.isEmpty())
                    contents.insert(QSharedPointer<KaLabelSettingsContent>(it.value().clone()), fids);
            }
            // No style is in use, so the mixed-layer defaults stand in: at most one content for
            // each of the three geometries, with no feature ids. They are cloned, so the pannel
            // never holds the stored defaults themselves.
            if (contents.isEmpty()) {
                for (KaWkbTypes::GeometryType geometry :
                     {KaWkbTypes::PointGeometry, KaWkbTypes::LineGeometry, KaWkbTypes::PolygonGeometry})
                    if (KaLabelSettingsContent* fallback = mixedLabelDefault(geometry))
                        contents.insert(QSharedPointer<KaLabelSettingsContent>(fallback->clone()), QList<qint64>());
            }
            return contents;
        }
        if (const QSharedPointer<KaLabelSettingsContent> content = singleLabelContent(layer))
            contents.insert(content, QList<qint64>());
        return contents;
    }
    if (!provider) {
        KaLogDebug() << QString::fromUtf8("图层数据提供者无效");
        return contents;
    }
    // Keeps one content per style id. The result is keyed by pointer, so a fresh clone for each
    // feature would split a style into many entries. Features 1, 2 and 3 with ka_label 7, 7 and 9
    // give two entries, one with ids 1 and 2 and one with id 3.
    QMap<qint64, QSharedPointer<KaLabelSettingsContent>> byStyle;
    for (qint64 id : ids) {
        const KaFeature feature = layer->feature(id);
        const KaField field = feature.field(QStringLiteral("ka_label"));
        // A feature without a label style is skipped; if that holds for all the ids, the result is
        // empty.
        if (!field.isValid() || field.value().isNull())
            continue;
        const qint64 styleId = field.value().toLongLong();
        auto known = byStyle.find(styleId);
        if (known == byStyle.end()) {
            // Only a mixed layer is asked by style id; any other layer's provider is asked for its
            // label style without one.
            const KaLabelSettingsContent stored = mixed ? provider->labelStyle(styleId) : provider->labelStyle();
            known = byStyle.insert(styleId, QSharedPointer<KaLabelSettingsContent>(stored.clone()));
        }
        contents[known.value()].append(id);
    }
    return contents;
}

// Finds the properties on which all shown contents agree, by comparing each with the first content
// of the first layer. If two contents differ only in text colour, just the TextColor bit is
// cleared and every other control can show a value.
void KaLabelingPannelPrivate::computeSameValueFlags()
{
    // Starts with all bits set and only clears them, so both loops can stop as soon as none is
    // left. With no contents to compare, all bits stay set.
    sameValueFlags = KaLabelChangeFlags::All;
    if (selectedContents.isEmpty() || selectedContents.first().isEmpty())
        return;
    const KaLabelSettingsContent* reference = selectedContents.first().firstKey().data();
    for (auto layer = selectedContents.cbegin(); layer != selectedContents.cend() && sameValueFlags; ++layer) {
        for (auto it = layer->cbegin(); it != layer->cend() && sameValueFlags; ++it) {
            const KaLabelSettingsContent* c = it.key().data();
            // The cast comes before the ~ so that the inverted mask is 64 bits wide and leaves the
            // other bits alone.
            if (c->symbolId() != reference->symbolId())
                sameValueFlags &= ~quint64(KaLabelChangeFlags::PresetId);
            // Stored names are compared, not the result of shownFamily: two missing families drawn
            // in the same substitute font still count as different.
            if (c->family() != reference->family())
                sameValueFlags &= ~quint64(KaLabelChangeFlags::FontFamily);
            if (c->pixelSize() != reference->pixelSize())
                sameValueFlags &= ~quint64(KaLabelChangeFlags::FontSize);
            if (c->bold() != reference->bold())
                sameValueFlags &= ~quint64(KaLabelChangeFlags::Bold);
            if (c->italic() != reference->italic())
                sameValueFlags &= ~quint64(KaLabelChangeFlags::Italic);
            if (c->underline() != reference->underline())
                sameValueFlags &= ~quint64(KaLabelChangeFlags::Underline);
            if (c->strikeOut() != reference->strikeOut())
                sameValueFlags &= ~quint64(KaLabelChangeFlags::StrikeOut);
            if (c->color() != reference->color())
                sameValueFlags &= ~quint64(KaLabelChangeFlags::TextColor);
            if (c->bufferColor() != reference->bufferColor())
                sameValueFlags &= ~quint64(KaLabelChangeFlags::BufferColor);
        }
    }
}

// Puts each value control in its "no value" state. It has to run before a new selection is shown,
// because updateUi writes only the controls named in its mask; the others would otherwise keep the
// values of the previous selection.
void KaLabelingPannelPrivate::resetControls()
{
    if (gallery) {
        const QSignalBlocker viewBlock(gallery->currentViewGroup());
        const QSignalBlocker groupBlock(galleryGroup);
        gallery->currentViewGroup()->selectByIndex(-1);
        galleryGroup->selectByIndex(-1);
    }
    if (familyBox) {
        const QSignalBlocker block(familyBox);
        familyBox->setCurrentIndex(-1);
    }
    if (sizeBox) {
        // Index -1 would be ignored by slotSizePicked anyway, but the block keeps the reset silent
        // for other listeners too.
        const QSignalBlocker block(sizeBox);
        sizeBox->setCurrentIndex(-1);
    }
    for (QAction* action : {boldAction, italicAction, underlineAction, strikeOutAction}) {
        if (!action)
            continue;
        const QSignalBlocker block(action);
        action->setChecked(false);
    }
    for (KaColorToolButton* button : {fontColorButton, outlineColorButton}) {
        if (!button)
            continue;
        const QSignalBlocker block(button);
        button->setSelectColor(QColor());
    }
}

// Selects the item for a size without pushing a change. With named sizes on, 9 is searched for as
// 小五, while 11 has no name and is searched for as "11".
void KaLabelingPannelPrivate::showSize(double size)
{
    if (!sizeBox)
        return;
    const QString named = namedSizeShown ? namedSizeOf(size) : QString();
    const QString text = named.isEmpty() ? QString::number(size, 'g', 6) : named;
    const QSignalBlocker block(sizeBox);
    // An editable box would show any text; ours shows only its own items.
    const int index = sizeBox->findText(text);
    // A size the box does not list gives index -1 and an empty box, for example 42 when only the
    // point sizes are listed.
    sizeBox->setCurrentIndex(index);
}

// Reads the first content, so it stands for the whole selection only while the sizes agree; the
// step actions are off when they differ. The 0.0 for an empty selection lies below kSmallestSize,
// so both steps then aim at 5.
double KaLabelingPannelPrivate::shownSize() const
{
    // The sizes step from the label shown, not from the box, which may show
    // nothing for a size it does not list.
    if (selectedContents.isEmpty() || selectedContents.first().isEmpty())
        return 0.0;
    return selectedContents.first().firstKey()->pixelSize();
}

// Writes the first content's values into the controls named by mask. The caller answers for the
// mask: setSelectFeature passes only the shared properties, so that a mixed value is not shown as
// if it applied to all labels.
void KaLabelingPannelPrivate::updateUi(quint64 mask)
{
    if (selectedContents.isEmpty())
        return;
    const KaLabelSettingsContent* content =
        selectedContents.first().isEmpty() ? nullptr : selectedContents.first().firstKey().data();
    if (!content) {
        KaLogDebug() << QStringLiteral("KaLabelingPannelPrivate::updateUi: invalid label content");
        return;
    }
    if ((mask & KaLabelChangeFlags::PresetId) && gallery) {
        const QSignalBlocker viewBlock(gallery->currentViewGroup());
        const QSignalBlocker groupBlock(galleryGroup);
        gallery->currentViewGroup()->selectByIndex(content->symbolId());
        galleryGroup->selectByIndex(content->symbolId());
    }
    if ((mask & KaLabelChangeFlags::FontFamily) && familyBox) {
        // The index follows the text, or the box would pick the item itself
        // when editing finishes and push a change nobody made.
        const QSignalBlocker block(familyBox);
        const QString family = shownFamily(content->family());
        // MatchFixedString ignores case, in line with the case-insensitive test in shownFamily.
        const int index = familyBox->findText(family, Qt::MatchFixedString);
        familyBox->setCurrentIndex(index);
        if (index < 0)
            familyBox->setEditText(family);
    }
    if (mask & KaLabelChangeFlags::FontSize) {
        // Both steps are off while the shown labels differ in size.
        bool sameSize = true;
        // The sizes are compared here and not through sameValueFlags, because the gallery handler
        // passes a fixed mask whatever the labels share.
        for (auto layer = selectedContents.cbegin(); layer != selectedContents.cend() && sameSize; ++layer)
            for (auto it = layer->cbegin(); it != layer->cend() && sameSize; ++it)
                sameSize = it.key()->pixelSize() == content->pixelSize();
        const double size = content->pixelSize();
        // The strict comparisons turn shrink off at 5 and grow off at 72, the ends of the step
        // list, and also for sizes beyond them.
        if (shrinkAction)
            shrinkAction->setEnabled(sameSize && size > kSmallestSize);
        if (growAction)
            growAction->setEnabled(sameSize && size < kLargestSize);
        if (sameSize)
            showSize(size);
    }
    const struct
    {
        quint64 bit;
        QAction* action;
        bool value;
    } toggles[] = {{KaLabelChangeFlags::Bold, boldAction, content->bold()},
                   {KaLabelChangeFlags::Italic, italicAction, content->italic()},
                   {KaLabelChangeFlags::Underline, underlineAction, content->underline()},
                   {KaLabelChangeFlags::StrikeOut, strikeOutAction, content->strikeOut()}};
    for (const auto& toggle : toggles) {
        if (!(mask & toggle.bit) || !toggle.action)
            continue;
        const QSignalBlocker block(toggle.action);
        toggle.action->setChecked(toggle.value);
    }
    if ((mask & KaLabelChangeFlags::TextColor) && fontColorButton) {
        const QSignalBlocker block(fontColorButton);
        fontColorButton->setSelectColor(content->color());
    }
    if ((mask & KaLabelChangeFlags::BufferColor) && outlineColorButton) {
        const QSignalBlocker block(outlineColorButton);
        outlineColorButton->setSelectColor(content->bufferColor());
    }
}

// Turns one edit into one undo step and returns true only if a command was pushed. Deleted layers
// are dropped first, as their pointers must not reach the snapshot; then the new defaults are
// worked out and the contents copied. Every exit after tryLock has to unlock, or all later edits
// would be refused.
bool KaLabelingPannelPrivate::applyLabelChange(quint64 bit, const QVariant& value)
{
    // A change raised while this pannel's command applies would lock again.
    if (!lock.tryLock()) {
        KaLogWarn() << QStringLiteral("[KaLabelingPannel]:change refused: a label change is being applied");
        return false;
    }
    // Every shown layer deleted: neither they nor the mixed-layer defaults change.
    if (!shownLayers.dropRemoved(selectedContents, "KaLabelingPannel::applyLabelChange")) {
        lock.unlock();
        return false;
    }
    // The mixed-layer defaults take the change too, as part of the step: an
    // undo gives new features the defaults they had before.
    MixedDefaultsChange defaults;
    if (featureTypes & KaSelectFeaturePannel::MixedLayer) {
        const struct
        {
            KaSelectFeaturePannel::LayerFeatureType kind;
            KaWkbTypes::GeometryType geometry;
        } kinds[] = {{KaSelectFeaturePannel::Point, KaWkbTypes::PointGeometry},
                     {KaSelectFeaturePannel::Line, KaWkbTypes::LineGeometry},
                     {KaSelectFeaturePannel::Polygon, KaWkbTypes::PolygonGeometry}};
        // Only the geometries in featureTypes are touched: with MixedLayer and Point set, the line
        // and polygon defaults stay as they are.
        for (const auto& [kind, geometry] : kinds) {
            if (!(featureTypes & kind))
                continue;
            if (const KaLabelSettingsContent* current = mixedLabelDefault(geometry)) {
                // The edit is made on a clone. The stored default is not changed here; the command
                // receives both the old and the new version.
                std::unique_ptr<KaLabelSettingsContent> edited(current->clone());
                setLabelProperty(edited.get(), bit, value);
                defaults.addLabel(geometry, *current, *edited);
            }
        }
    }
    if (selectedContents.isEmpty()) {
        lock.unlock();
        return false;
    }
    // The keys are cloned rather than shared, because copying a QSharedPointer would leave the
    // command pointing at the pannel's own objects, and a later edit of those would alter the
    // values it was given.
    KaLabelSelection snapshot;
    for (auto layer = selectedContents.cbegin(); layer != selectedContents.cend(); ++layer) {
        KaLabelContentIds contents;
        for (auto it = layer->cbegin(); it != layer->cend(); ++it)
            contents.insert(QSharedPointer<KaLabelSettingsContent>(it.key()->clone()), it.value());
        snapshot.insert(layer.key(), contents);
    }
    auto* command = new KaLabelPannelChangedCommand(snapshot, bit, value, q);
    command->setMixedDefaults(defaults);
    // push takes ownership of the command and runs its redo at once, so the change is applied
    // inside this call, while the lock is still held.
    KaCoreModule::undoStackInstance()->push(command);
    lock.unlock();
    return true;
}

void KaLabelingPannelPrivate::slotSymbolChanged(int nId)
{
    applyLabelChange(KaLabelChangeFlags::PresetId, nId);
    updateUi(KaLabelChangeFlags::AllButPreset);
}

void KaLabelingPannelPrivate::slotFamilyChanged(QString family)
{
    if (!QFontDatabase().families().contains(family, Qt::CaseInsensitive)) {
        // A typed family that is not installed would draw in some other font.
        KaMessageBox::information(KaApplication::mainWindowWidget(),
                                  KaLabelingPannel::tr("The font \"%1\" is not installed.").arg(family));
        // Replaces the refused text with the family the labels have now.
        updateUi(KaLabelChangeFlags::FontFamily);
        return;
    }
    applyLabelChange(KaLabelChangeFlags::FontFamily, family);
}

void KaLabelingPannelPrivate::slotSizeChanged(double pixelSize)
{
    applyLabelChange(KaLabelChangeFlags::FontSize, pixelSize);
}

void KaLabelingPannelPrivate::slotBoldChanged(bool bBold)
{
    applyLabelChange(KaLabelChangeFlags::Bold, bBold);
}

void KaLabelingPannelPrivate::slotItalicChanged(bool bItalic)
{
    applyLabelChange(KaLabelChangeFlags::Italic, bItalic);
}

void KaLabelingPannelPrivate::slotUnderlineChanged(bool bUnderLine)
{
    applyLabelChange(KaLabelChangeFlags::Underline, bUnderLine);
}

void KaLabelingPannelPrivate::slotStrikeOutChanged(bool bStrikeOut)
{
    applyLabelChange(KaLabelChangeFlags::StrikeOut, bStrikeOut);
}

void KaLabelingPannelPrivate::slotFontColorChanged(QColor color)
{
    applyLabelChange(KaLabelChangeFlags::TextColor, color);
}

void KaLabelingPannelPrivate::slotFontOutlineColorChanged(QColor color)
{
    applyLabelChange(KaLabelChangeFlags::BufferColor, color);
}

void KaLabelingPannelPrivate::slotSizePicked(int index)
{
    // Index -1 means that the box was cleared, not that a size was picked.
    if (!sizeBox || index < 0)
        return;
    // The size is kept as item data, so names and numbers are read alike: 五号 and "10.5" both give
    // 10.5.
    const double size = sizeBox->itemData(index).toDouble();
    slotSizeChanged(size);
    // The names fill the first 16 indexes, so 15 is 八号 and 16 is the plain "5". The kind of item
    // picked decides whether showSize looks for names or numbers from then on.
    if (isChineseLocale())
        namedSizeShown = index < int(sizeof(kNamedFontSizes) / sizeof(kNamedFontSizes[0]));
    shrinkAction->setEnabled(size > kSmallestSize);
    growAction->setEnabled(size < kLargestSize);
}

// Moves to the next listed size above the one shown: 10.5 goes to 11, 42 to 48, and anything below
// 5 to 5. From 72 upwards the result is 72.
void KaLabelingPannelPrivate::slotGrow()
{
    const double x = shownSize();
    double next = kLargestSize;
    if (x < kSmallestSize)
        next = kSmallestSize;
    else if (x < kLargestSize) {
        for (double step : sizeSteps)
            if (step > x) {
                next = step;
                // The steps ascend, so the first one above x is the nearest.
                break;
            }
    }
    slotSizeChanged(next);
    shrinkAction->setEnabled(next > kSmallestSize);
    growAction->setEnabled(next < kLargestSize);
    // The step came from an action, so the box has to be brought in line by hand; showSize blocks
    // its signals, which keeps the same size from being applied twice.
    showSize(next);
}

// Moves to the next listed size below the one shown: 12 goes to 11, 42 to 36, and 5 or less to 5.
// The loop has no break: each smaller step overwrites the last, and the largest one below x
// remains.
void KaLabelingPannelPrivate::slotShrink()
{
    const double x = shownSize();
    double next = kSmallestSize;
    if (x > kSmallestSize) {
        for (double step : sizeSteps)
            if (step < x)
                next = step;
    }
    slotSizeChanged(next);
    shrinkAction->setEnabled(next > kSmallestSize);
    growAction->setEnabled(next < kLargestSize);
    showSize(next);
}

KaLabelingPannel::KaLabelingPannel(QWidget* parent)
    : SARibbonPannel(parent)
    , d(new KaLabelingPannelPrivate(this))
{
    // The configuration may have no marker label content; the two colour buttons then get invalid
    // colours as their defaults.
    KaLabelSettingsContent* defaults = KaStyleConfig::instance()->mixedLayerMarkerLabelContent();
    const QColor defaultText = defaults ? defaults->color() : QColor();
    const QColor defaultBuffer = defaults ? defaults->bufferColor() : QColor();

    buildPresetGallery();
    buildFontRow();
    buildStyleRow(defaultText, defaultBuffer);
    pannelLayout()->setContentsMargins(6, 8, 8, 8);
}

void KaLabelingPannel::buildPresetGallery()
{
    d->gallery = addGallery(false);
    d->gallery->setMinimumWidth(660);
    QList<QAction*> actions;
    for (const KaLabelStylePreset& preset : labelStylePresets()) {
        if (!preset.isValid())
            continue;
        const QString text = presetDisplayText(preset.name, preset.displayName);
        auto* action = new QAction(labelPresetIcon(preset), text, this);
        action->setObjectName(text);
        action->setToolTip(text);
        action->setData(preset.id);
        actions.append(action);
    }
    d->galleryGroup = d->gallery->addCategoryActions(tr("Label Symbols"), actions);
    d->galleryGroup->setGalleryGroupStyle(SARibbonGalleryGroup::IconWithText);
    d->galleryGroup->setRecalcGridSizeBlock(true);
    d->galleryGroup->setIconSize(QSize(117, 32));
    d->galleryGroup->setGridSize(QSize(128, 56));
    d->gallery->setCurrentViewGroup(d->galleryGroup);
    // The group in view is fetched only after setCurrentViewGroup, and both groups get the same
    // delegate and sizes so that their entries look alike. A 56 px cell leaves 24 px of height
    // beside the 32 px picture for the name.
    for (SARibbonGalleryGroup* group : {d->galleryGroup, d->gallery->currentViewGroup()}) {
        group->setItemDelegate(new KaRibbonGalleryGroupItemDelegate(group, group));
        group->setRecalcGridSizeBlock(true);
        group->setIconSize(QSize(117, 32));
        group->setGridSize(QSize(128, 56));
    }
    d->galleryGroup->setMinimumHeight(248);
    d->gallery->getPopupViewPort()->setAttribute(Qt::WA_StyledBackground);
    // A preset covers several properties at once, so the remaining controls are refreshed after
    // the change. The entry is then marked with signals blocked, which keeps the selection from
    // raising another change.
    connect(d->galleryGroup, &SARibbonGalleryGroup::triggered, d, [this](QAction* action) {
        const int id = action->data().toInt();
        d->applyLabelChange(KaLabelChangeFlags::PresetId, id);
        d->updateUi(KaLabelChangeFlags::AllButPreset);
        const QSignalBlocker block(d->galleryGroup);
        d->galleryGroup->selectByIndex(id);
    });
}

void KaLabelingPannel::buildFontRow()
{
    auto* fontRow = new SARibbonButtonGroupWidget(this);
    d->familyBox = new QFontComboBox(fontRow);
    d->familyBox->setObjectName(QStringLiteral("FontFamily"));
    d->familyBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    d->familyBox->setFixedWidth(128);
    // Otherwise Return would add the typed text to the list as if it were an installed font.
    d->familyBox->setInsertPolicy(QComboBox::NoInsert);
    // Connected after the box is built, so its initial font is not taken for a pick. The index
    // test ignores the -1 that stands for no family.
    connect(d->familyBox, QOverload<int>::of(&QComboBox::currentIndexChanged), d, [this](int index) {
        if (index >= 0)
            d->slotFamilyChanged(d->familyBox->itemText(index));
    });
    // A typed name the box does not list never becomes an index change: judge it here.
    connect(d->familyBox->lineEdit(), &QLineEdit::returnPressed, d, [this]() {
        const QString typed = d->familyBox->lineEdit()->text();
        // A name the box does list, in any case, is left to the box, which selects the item and
        // raises the index change; handling it here as well would apply it twice.
        if (d->familyBox->findText(typed, Qt::MatchFixedString) < 0)
            d->slotFamilyChanged(typed);
    });
    fontRow->addWidget(d->familyBox);
    d->sizeBox = new SARibbonComboBox(fontRow);
    d->sizeBox->setObjectName(QStringLiteral("FontSize"));
    d->sizeBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    d->sizeBox->setFixedWidth(64);
    d->sizeBox->setEditable(false);
    d->sizeBox->setInsertPolicy(QComboBox::NoInsert);
    d->sizeBox->setItemDelegate(new KaComboBoxItemDelegate(d->sizeBox));
    // The names have to come before the point sizes, since slotSizePicked tells them apart by
    // index.
    if (isChineseLocale()) {
        d->namedSizeShown = true;
        for (const NamedSize& named : kNamedFontSizes)
            d->sizeBox->addItem(QString::fromUtf8(named.name), named.size);
    }
    for (double size : kPointFontSizes)
        d->sizeBox->addItem(QString::number(size, 'g', 6), size);
    // Adding to an empty box selects its first item. Clearing that before the connect keeps the
    // construction from pushing a size change.
    d->sizeBox->setCurrentIndex(-1);
    connect(d->sizeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), d,
            &KaLabelingPannelPrivate::slotSizePicked);
    fontRow->addWidget(d->sizeBox);
    d->growAction =
        new QAction(QIcon(QStringLiteral(":/style/toolbar_feature/Font_Size_Increase.svg")), QString(), this);
    d->growAction->setObjectName(QStringLiteral("FontSizeIncrease"));
    d->growAction->setToolTip(tr("Font Size Increase"));
    d->shrinkAction =
        new QAction(QIcon(QStringLiteral(":/style/toolbar_feature/Font_Size_Decrease.svg")), QString(), this);
    d->shrinkAction->setObjectName(QStringLiteral("FontSizeDecrease"));
    d->shrinkAction->setToolTip(tr("Font Size Decrease"));
    fontRow->addAction(d->growAction);
    fontRow->addAction(d->shrinkAction);
    connect(d->growAction, &QAction::triggered, d, &KaLabelingPannelPrivate::slotGrow);
    connect(d->shrinkAction, &QAction::triggered, d, &KaLabelingPannelPrivate::slotShrink);
    addSmallWidget(fontRow);
}

void KaLabelingPannel::buildStyleRow(const QColor& defaultText, const QColor& defaultBuffer)
{
    auto* styleRow = new SARibbonButtonGroupWidget(this);
    // Each row holds the address of a member of d, so one loop can build the buttons and fill
    // those members. QT_TR_NOOP only marks the tip for translation; the tr call in the loop looks
    // it up.
    const struct
    {
        QAction** action;
        const char* tip;
        const char* icon;
        void (KaLabelingPannelPrivate::*slot)(bool);
    } toggles[] = {
        {&d->boldAction, QT_TR_NOOP("Bold"), "Bold", &KaLabelingPannelPrivate::slotBoldChanged},
        {&d->italicAction, QT_TR_NOOP("Italic"), "Italic", &KaLabelingPannelPrivate::slotItalicChanged},
        {&d->underlineAction, QT_TR_NOOP("Underline"), "Underline", &KaLabelingPannelPrivate::slotUnderlineChanged},
        {&d->strikeOutAction, QT_TR_NOOP("Strikeout"), "Strikeout", &KaLabelingPannelPrivate::slotStrikeOutChanged},
    };
    for (const auto& toggle : toggles) {
        auto* action = new QAction(
            QIcon(QStringLiteral(":/style/toolbar_feature/%1.svg").arg(QLatin1String(toggle.icon))), QString(), this);
        action->setObjectName(QLatin1String(toggle.icon));
        action->setToolTip(tr(toggle.tip));
        action->setCheckable(true);
        // triggered is used rather than toggled because it follows a user's click and is not
        // emitted by the setChecked calls in updateUi and resetControls.
        connect(action, &QAction::triggered, d, toggle.slot);
        styleRow->addAction(action);
        *toggle.action = action;
    }
    const struct
    {
        KaColorToolButton** button;
        const char* name;
        const char* icon;
        const char* noneIcon;
        void (KaLabelingPannelPrivate::*slot)(QColor);
        QColor defaultColor;
    } colours[] = {
        {&d->fontColorButton, "FontColor", ":/style/toolbar_feature/Text_Color.svg",
         ":/style/toolbar_feature/Text_Color_None.svg", &KaLabelingPannelPrivate::slotFontColorChanged, defaultText},
        {&d->outlineColorButton, "FontOutlineColor", ":/style/toolbar_feature/Text_Outline_Color.svg",
         ":/style/toolbar_feature/Text_Outline_Color_None.svg", &KaLabelingPannelPrivate::slotFontOutlineColorChanged,
         defaultBuffer},
    };
    for (const auto& colour : colours) {
        auto* button = new KaColorToolButton(styleRow);
        button->setObjectName(QLatin1String(colour.name));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setMinimumSize(40, 24);
        button->setIcon(QIcon(QLatin1String(colour.icon)));
        connect(button, &KaColorToolButton::selectColorChanged, d, colour.slot);
        const QString iconPath = QLatin1String(colour.icon);
        const QString nonePath = QLatin1String(colour.noneIcon);
        // The paths and the button pointer are captured by value, as the lambda outlives the loop.
        // Only a fully transparent colour gets the "none" icon; for others, name() gives #rrggbb
        // without alpha, so a half-transparent default tints the icon as an opaque one would.
        connect(button, &KaColorToolButton::defaultColorChanged, d, [button, iconPath, nonePath](const QColor& c) {
            if (c.alpha() == 0)
                button->setIcon(QIcon(nonePath));
            else
                button->setIcon(loadSvgIconWithColor(iconPath, QStringLiteral("#FFCC00"), c.name(), QSize(32, 32)));
        });
        // Set after the connect above, so that a change made by this first default reaches the
        // icon as well.
        button->setDefaultColor(colour.defaultColor);
        styleRow->addWidget(button);
        *colour.button = button;
    }
    addSmallWidget(styleRow);
}

// The private object is a QObject child of the pannel, so Qt deletes it and nothing has to be
// released here.
KaLabelingPannel::~KaLabelingPannel() = default;

// Returns a reference to the live map, which setSelectFeature and reloadLayer clear and refill;
// copy it to keep a selection across those calls.
const KaLabelSelection& KaLabelingPannel::selectedContents() const
{
    return d->selectedContents;
}

quint64 KaLabelingPannel::sameValueFlags() const
{
    return d->sameValueFlags;
}

// Binds the pannel to a new selection. An empty id list stands for the whole layer, and null
// layers are skipped. The pannel hides itself when no layer yields a label style and shows itself
// otherwise.
void KaLabelingPannel::setSelectFeature(QMap<KaVectorLayer*, QList<qint64>> map,
                                        KaSelectFeaturePannel::LayerFeatureTypes types)
{
    d->selectedContents.clear();
    d->resetControls();
    d->featureTypes = types;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!it.key())
            continue;
        const KaLabelContentIds contents = d->collectLabelContents(it.key(), it.value());
        if (!contents.isEmpty())
            d->selectedContents.insert(it.key(), contents);
    }
    // Made after the loop, when the map is complete, because applyLabelChange and reloadLayer rely
    // on it to drop deleted layers before their pointers are used.
    d->shownLayers = LayerGuard(d->selectedContents);
    if (d->selectedContents.isEmpty()) {
        hide();
        return;
    }
    d->computeSameValueFlags();
    d->updateUi(d->sameValueFlags);
    // With this bit cleared, updateUi skips its size part and would leave both actions in the
    // state of the previous selection, so they are turned off here.
    if (!(d->sameValueFlags & KaLabelChangeFlags::FontSize)) {
        d->growAction->setEnabled(false);
        d->shrinkAction->setEnabled(false);
    }
    show();
}

// Reads the label styles of the shown layers again. Nothing is done while the pannel is hidden or
// once every shown layer has been deleted.
void KaLabelingPannel::reloadLayer()
{
    if (!isVisible() || !d->shownLayers.dropRemoved(d->selectedContents, "KaLabelingPannel::reloadLayer"))
        return;
    // The old map is copied because its entries say which layers and features to ask for while
    // selectedContents is cleared and refilled.
    const KaLabelSelection previous = d->selectedContents;
    d->selectedContents.clear();
    for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
        // Contents without feature ids join to an empty list, so a layer shown as a whole is read
        // as a whole again.
        const KaLabelContentIds contents = d->collectLabelContents(it.key(), joinedIds(it.value()));
        if (!contents.isEmpty())
            d->selectedContents.insert(it.key(), contents);
    }
}
