#pragma once

// The controls of the style pannels, found by the object names the pannels
// give them.

#include "KaColorToolButton.h"
#include "SARibbonComboBox.h"
#include "SARibbonGallery.h"
#include "SARibbonGalleryGroup.h"

#include <QAction>
#include <QFontComboBox>

namespace StyleTest
{
// The preset group a pannel's gallery shows (the one its ribbon row views).
inline SARibbonGalleryGroup* presetGroupOf(SARibbonGallery* gallery)
{
    return gallery && gallery->currentViewGroup() ? gallery->currentViewGroup()->sourceGroup() : nullptr;
}

// The controls of a KaSymbolPannel.
struct SymbolControls
{
    explicit SymbolControls(const QObject& pannel)
        : colorButton(pannel.findChild<KaColorToolButton*>(QStringLiteral("FillColor")))
        , customizeAction(pannel.findChild<QAction*>(QStringLiteral("Customize")))
        , gallery(pannel.findChild<SARibbonGallery*>())
        , galleryGroup(presetGroupOf(gallery))
    {
    }
    KaColorToolButton* colorButton;
    // The "Customize..." entry of the size (points) or width menu.
    QAction* customizeAction;
    SARibbonGallery* gallery;
    SARibbonGalleryGroup* galleryGroup;
};

// The controls of a KaLabelingPannel.
struct LabelingControls
{
    explicit LabelingControls(const QObject& pannel)
        : familyBox(pannel.findChild<QFontComboBox*>(QStringLiteral("FontFamily")))
        , sizeBox(pannel.findChild<SARibbonComboBox*>(QStringLiteral("FontSize")))
        , growAction(pannel.findChild<QAction*>(QStringLiteral("FontSizeIncrease")))
        , shrinkAction(pannel.findChild<QAction*>(QStringLiteral("FontSizeDecrease")))
        , boldAction(pannel.findChild<QAction*>(QStringLiteral("Bold")))
        , italicAction(pannel.findChild<QAction*>(QStringLiteral("Italic")))
        , underlineAction(pannel.findChild<QAction*>(QStringLiteral("Underline")))
        , strikeOutAction(pannel.findChild<QAction*>(QStringLiteral("Strikeout")))
        , fontColorButton(pannel.findChild<KaColorToolButton*>(QStringLiteral("FontColor")))
        , outlineColorButton(pannel.findChild<KaColorToolButton*>(QStringLiteral("FontOutlineColor")))
        , gallery(pannel.findChild<SARibbonGallery*>())
        , galleryGroup(presetGroupOf(gallery))
    {
    }
    QFontComboBox* familyBox;
    SARibbonComboBox* sizeBox;
    QAction* growAction;
    QAction* shrinkAction;
    QAction* boldAction;
    QAction* italicAction;
    QAction* underlineAction;
    QAction* strikeOutAction;
    KaColorToolButton* fontColorButton;
    KaColorToolButton* outlineColorButton;
    SARibbonGallery* gallery;
    SARibbonGalleryGroup* galleryGroup;
};
}
