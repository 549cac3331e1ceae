#pragma once

#include "KalmoraApplicationGlobal.h"
#include "KaMainWindow.h"

#include <QString>

#include <memory>

class KaMapAppWindowPrivate;
class QAction;
class SARibbonCategory;
class SARibbonPannel;

// The one main window of the program: ribbon, status bar, the map views in
// the central docking area, the layer tree and the undo history as docks.
// Built whole by the constructor (not shown); the first show restores the
// saved map extent and, half a second later, refreshes the maps and fills the
// layer tree. Layout, extent and current layer are written back in one
// settings write when the window is closed or the application is about to
// quit (or, failing both, by the destructor).
class KALMORAAPPLICATION_EXPORT KaMapAppWindow : public KaMainWindow
{
    Q_OBJECT

public:
    explicit KaMapAppWindow(QWidget* parent = nullptr);
    ~KaMapAppWindow() override;

    // Empty when the window was built; else the reason, for the user. Such a
    // window must not be shown and writes no settings.
    QString buildError() const;

    // Dock layout, window geometry and state, map extent with its reference
    // system and the current tree item's path, in one atomic write of the
    // settings file. True when the file was written.
    bool saveSettings();

    // A window action: translated text, icon from the path when given,
    // object name = text, tool tip = the tip or else the text without its
    // mnemonic marker.
    QAction* CreateAction(const QString& text, const QString& iconPath, const QString& toolTip = QString());
    // An action's words as a tool tip shows them: "&Pan" is "Pan", "平移(&P)"
    // is "平移", "&&" is "&".
    static QString withoutMnemonic(const QString& text);
    // Says on the status bar, for a few seconds, why something the user asked
    // for did not happen.
    void showNotice(const QString& text);

public slots:
    void SlotAfterMainWindowShown();

protected:
    bool InitLogSystem();
    void InitWidget();
    void InitBar();
    void InitStatusBar();
    void CreateApplicationButton();
    SARibbonCategory* InsertTabBar(const QString& title, int index);
    void InsertTabBar(SARibbonCategory* category, int index);
    void ApplyDefaultStyle();
    void showEvent(QShowEvent* event) override;
    // An accepted close saves the settings with the panels as left, takes the
    // floating panels with the window and emits sigClosed.
    void closeEvent(QCloseEvent* event) override;

signals:
    // The window was closed: the program ends.
    void sigClosed();

private:
    // The constructor's phases, in this order.
    bool createMapView();
    void createCentralArea();
    void createTreeDock();
    void createHistoryDock();
    void createUndoActions();
    void restoreLayout();
    void connectWindowEvents();

    void InitEditCategoryPage(SARibbonCategory* category);
    void mapActionPannel(SARibbonCategory* category, bool withSelection, const QString& zoomToIcon);
    void mapMeasureToolPannel(SARibbonCategory* category);
    void InitViewCategoryPage(SARibbonCategory* category);
    void InitHelpCategoryPage(SARibbonCategory* category);
    void InitLayerCategoryPage(SARibbonCategory* category);
    void InitSymbolCategoryPage(SARibbonCategory* category);
    void InitLabelingCategoryPage(SARibbonCategory* category);
    void InitAttributeTableCategoryPage(SARibbonCategory* category);
    // Pages the ribbon does not show: built on request only.
    void InitDownloadCategoryPage(SARibbonCategory* category);
    void InitStartCategoryPage(SARibbonCategory* category);
    void InitToolsCategoryPage(SARibbonCategory* category);
    void InitWindowCategoryPage(SARibbonCategory* category);
    void InitPannelLayoutMargins(SARibbonPannel* pannel);
    void InitTestCategoryPage();
    void showQrCodeBox(const QString& title, const QString& topText, const QString& bottomText, const QPixmap& picture);
    void showAboutBox();

    std::unique_ptr<KaMapAppWindowPrivate> d;
    friend class KaMapAppWindowPrivate;
    friend class KaAppTestSeam;
};
