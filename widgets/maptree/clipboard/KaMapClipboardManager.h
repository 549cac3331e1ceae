#pragma once

#include "KaWidgetModuleGlobal.h"

#include <QList>
#include <QMap>
#include <QObject>

#include <memory>

class QAction;
class KaMapTreeDataItem;
class KaMapTreeWidget;
class KaVectorLayer;
class KaMapClipboardManagerPrivate;

// Owns the Copy, Cut and Paste actions of map features, keeps them enabled
// as the map selection, the tree's current item and the clipboard allow, and
// hands them to the attached layer tree. The shell gives the actions their
// texts and icons and feeds every change of the map selection.
class KAWIDGETMODULE_EXPORT KaMapClipboardManager : public QObject
{
    Q_OBJECT

public:
    explicit KaMapClipboardManager(KaMapTreeWidget* widget, QObject* parent = nullptr);
    ~KaMapClipboardManager() override;

    void attachLayerTreeWidget(KaMapTreeWidget* widget);
    QAction* copyAction() const;
    QAction* cutAction() const;
    QAction* pasteAction() const;
    // Copy and Cut are enabled while the map holds any layer entry.
    void setMapCurrentSelect(const QMap<KaVectorLayer*, QList<qint64>>& selection);

private slots:
    void slotLayerTreeCurrentItemChange(KaMapTreeDataItem* pItem);

private:
    void updatePasteEnable();

    std::unique_ptr<KaMapClipboardManagerPrivate> d;
};
